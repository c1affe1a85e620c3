import { beforeEach, describe, expect, it } from "vitest";
import type { Database } from "../../bridge";
import { companiesHandler, usersHandler } from "../../sync/handlers/simple";
import { freshDatabase, upsertOf } from "../../sync/handlers/test-support";
import { companyFlags, loadCompanyFlagSources, parseObjectDocument, parsePermissions } from "./flags";
import type { CompanyFlags, CompanyFlagSources } from "./types";

describe("documents", () => {
  it.each<[string, unknown, Record<string, unknown> | null]>([
    ["an object", '{"order":{"a":1}}', { order: { a: 1 } }],
    ["an empty object", "{}", {}],
    ["a list", "[]", null],
    ["a list of objects", '[{"order":{}}]', null],
    ["bad JSON", "{order", null],
    ["a number", "42", null],
    ["JSON null", "null", null],
    ["no value", null, null],
  ])("variables or settings as %s", (_case, json, parsed) => {
    expect(parseObjectDocument(json)).toEqual(parsed);
  });

  it.each<[string, unknown, string[] | null]>([
    ["a list of texts", '["orders.read","orders.create"]', ["orders.read", "orders.create"]],
    ["elements as text, nulls dropped", '["a", 7, true, null]', ["a", "7", "true"]],
    ["an empty list", "[]", []],
    ["an object", '{"orders":true}', null],
    ["bad JSON", "[a", null],
    ["no value", null, null],
  ])("permissions as %s", (_case, json, parsed) => {
    expect(parsePermissions(json)).toEqual(parsed);
  });
});

describe("companyFlags", () => {
  const off: CompanyFlags = {
    allowNegativeStock: false,
    showQrCodeOnReceipt: true,
    autoAssignProfessional: false,
    cashControlEnabled: false,
    permissions: null,
  };
  const sources = (variables: Record<string, unknown> | null, settings: Record<string, unknown> | null = null): CompanyFlagSources => ({
    variables, settings, permissions: null,
  });

  it.each<[string, CompanyFlagSources, Partial<CompanyFlags>]>([
    ["no documents", sources(null), {}],
    ["no order object", sources({ other: 1 }), {}],
    ["order not an object", sources({ order: "yes" }), {}],
    ["negative stock", sources({ order: { allow_negative_stocks: true } }), { allowNegativeStock: true }],
    ["negative stock as 1", sources({ order: { allow_negative_stocks: 1 } }), { allowNegativeStock: true }],
    ["negative stock as 0", sources({ order: { allow_negative_stocks: 0 } }), {}],
    ["QR code off only when false", sources({ order: { show_qrcode_on_invoice: false } }), { showQrCodeOnReceipt: false }],
    ["QR code with null stays on", sources({ order: { show_qrcode_on_invoice: null } }), {}],
    ["QR code with 0 stays on", sources({ order: { show_qrcode_on_invoice: 0 } }), {}],
    ["automatic professional needs both", sources({ order: { allow_automaticaly_assign_professional: true } }), {}],
    [
      "automatic professional with both",
      sources({ order: { allow_automaticaly_assign_professional: true, allow_service_hours_overflow: 1 } }),
      { autoAssignProfessional: true },
    ],
    ["cash control, flat key", sources(null, { "cash_control.enabled": true }), { cashControlEnabled: true }],
    ["cash control, nested", sources(null, { cash_control: { enabled: true } }), { cashControlEnabled: true }],
    ["cash control, the flat key wins", sources(null, { "cash_control.enabled": false, cash_control: { enabled: true } }), {}],
    ["cash control nested under a non-object", sources(null, { cash_control: true }), {}],
  ])("%s", (_case, given, expected) => {
    expect(companyFlags(given)).toEqual({ ...off, ...expected });
  });

  it("passes the permissions on", () => {
    expect(companyFlags({ variables: null, settings: null, permissions: ["x"] }).permissions).toEqual(["x"]);
  });
});

describe("loadCompanyFlagSources", () => {
  let db: Database;
  beforeEach(async () => {
    db = await freshDatabase("sqlite:pos-cart-flags-test.db");
  });

  it("reads the company's documents and the user's permissions as synced", async () => {
    await companiesHandler.applyChanges(db, [
      upsertOf("co1", {
        id: "co1",
        variables: { order: { allow_negative_stocks: true, show_qrcode_on_invoice: false } },
        settings: { "cash_control.enabled": true, cash_control: { enabled: true } },
      }),
      upsertOf("co2", { id: "co2", variables: [], settings: { cash_control: { enabled: false } } }),
    ]);
    await usersHandler.applyChanges(db, [
      upsertOf("u1", { id: "u1", company_id: "co1", permissions: ["orders.create", 5] }),
      upsertOf("u2", { id: "u2", company_id: "co1", permissions: { all: true } }),
    ]);

    const one = await loadCompanyFlagSources(db, "co1", "u1");
    expect(one.permissions).toEqual(["orders.create", "5"]);
    expect(companyFlags(one)).toMatchObject({ allowNegativeStock: true, showQrCodeOnReceipt: false, cashControlEnabled: true });

    // A list stored for variables (an empty map as the server sends it) and a permission object read as absent.
    expect(await loadCompanyFlagSources(db, "co2", "u2")).toEqual({
      variables: null,
      settings: { cash_control: { enabled: false } },
      permissions: null,
    });
  });

  it("reads unreadable documents and missing rows as absent", async () => {
    await companiesHandler.applyChanges(db, [upsertOf("co1", { id: "co1" })]);
    await db.execute("UPDATE companies SET variables = ?, settings = ? WHERE id = ?", ["{order", "not json", "co1"]);
    expect(await loadCompanyFlagSources(db, "co1", "nobody")).toEqual({ variables: null, settings: null, permissions: null });
    expect(await loadCompanyFlagSources(db, "unknown", "nobody")).toEqual({ variables: null, settings: null, permissions: null });
  });
});
