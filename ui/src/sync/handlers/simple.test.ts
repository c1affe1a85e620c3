// The one-row entities and the change semantics every handler shares, against a real migrated
// database through the host router.
import { beforeEach, describe, expect, it } from "vitest";
import type { Database } from "../../bridge";
import type { EntityHandler } from "./handler";
import {
  collectionsHandler,
  companiesHandler,
  customersHandler,
  shopsHandler,
  taxesHandler,
  treasuryAccountsHandler,
  usersHandler,
} from "./simple";
import { deleteOf, freshDatabase, rows, upsertOf } from "./test-support";

let db: Database;

beforeEach(async () => {
  db = await freshDatabase("sqlite:sync-handlers-simple-test.db");
});

const T = 1_700_000_000_000;
const SYNCED = { _server_updated_at: T, _local_updated_at: T, _sync_status: "synced", _deleted: 0 };

describe("mapping of the one-row entities", () => {
  it.each<[string, EntityHandler, Record<string, unknown>, Record<string, unknown>]>([
    [
      "companies",
      companiesHandler,
      {
        id: "co1", name: "Boulangerie", currency_code: "XOF", handle: "boul", company_id: "ignored",
        variables: { order: { allow_discounts: true } }, settings: { "cash_control.enabled": true },
        created_at: "1600000000000", updated_at: T,
      },
      {
        id: "co1", name: "Boulangerie", currency_code: "XOF", currency_name: null, handle: "boul",
        variables: '{"order":{"allow_discounts":true}}', settings: '{"cash_control.enabled":true}',
        created_at: 1600000000000, updated_at: T, ...SYNCED,
      },
    ],
    [
      "users",
      usersHandler,
      { id: "u1", company_id: "co1", name: "Awa", role: "cashier", permissions: ["pos.sell", "pos.refund"], updated_at: T },
      { id: "u1", company_id: "co1", name: "Awa", email: null, role: "cashier", permissions: '["pos.sell","pos.refund"]', ...SYNCED },
    ],
    [
      "shops",
      shopsHandler,
      { id: 12, name: "Plateau", slug: "plateau", updated_at: String(T) },
      { id: "12", company_id: "", name: "Plateau", slug: "plateau", updated_at: T, ...SYNCED },
    ],
    [
      "treasury_accounts",
      treasuryAccountsHandler,
      { id: "ta1", company_id: "co1", shop_id: "", name: "Caisse", label: null, type: "", updated_at: T },
      { id: "ta1", shop_id: null, label: "Caisse", type: null, currency_code: null, ...SYNCED },
    ],
    [
      "taxes",
      taxesHandler,
      { id: "tx1", company_id: "co1", name: "TVA", rate: "18", fixed_amount: "abc", is_active: true, tax_order: 2, updated_at: T },
      { id: "tx1", name: "TVA", rate: 18, fixed_amount: null, is_active: 1, tax_order: 2, is_withholding: 0, ...SYNCED },
    ],
    [
      "collections",
      collectionsHandler,
      { id: "col1", company_id: "co1", title: "Pains", parent_collection_id: null, updated_at: T },
      { id: "col1", title: "Pains", parent_collection_id: null, image_url: null, ...SYNCED },
    ],
    [
      "customers",
      customersHandler,
      { id: "cu1", company_id: "co1", first_name: "Moussa", phone: 771234567, type: "person", updated_at: T },
      { id: "cu1", first_name: "Moussa", phone: "771234567", type: "person", ...SYNCED },
    ],
  ])("%s rows are written with their columns and sync metadata", async (table, handler, snapshot, expected) => {
    await handler.applyChanges(db, [upsertOf(String(snapshot.id), snapshot)]);
    const stored = await rows(db, `SELECT * FROM ${table}`);
    expect(stored).toEqual([expect.objectContaining(expected)]);
  });

  it.each<[string, unknown]>([
    ["an object", { "pos.sell": true }],
    ["a text", "pos.sell"],
    ["null", null],
    ["missing", undefined],
  ])("stores NULL permissions when they are %s", async (_case, permissions) => {
    await usersHandler.applyChanges(db, [upsertOf("u1", { id: "u1", company_id: "co1", permissions })]);
    expect(await rows(db, "SELECT permissions FROM users")).toEqual([{ permissions: null }]);
  });

  it("falls back to the change's id when the snapshot has none", async () => {
    await shopsHandler.applyChanges(db, [upsertOf("s7", { name: "Sans id" })]);
    expect(await rows(db, "SELECT id, name FROM shops")).toEqual([{ id: "s7", name: "Sans id" }]);
  });
});

describe("changes of a page", () => {
  it("writes nothing for a change without snapshot and does not fail on an unknown delete", async () => {
    await shopsHandler.applyChanges(db, [
      upsertOf("s1", { id: "s1", name: "Existante" }),
    ]);
    await shopsHandler.applyChanges(db, [
      { entity_id: "s2", op_type: "create" },
      upsertOf("s3", null),
      { entity_id: "s4", op_type: "update", snapshot: "not a record" as never },
      deleteOf("ghost", T),
    ]);
    expect(await rows(db, "SELECT id, _deleted FROM shops")).toEqual([{ id: "s1", _deleted: 0 }]);
  });

  it.each<[string, number | string | null | undefined, number | null]>([
    ["a number", T, T],
    ["numeric text", String(T + 5), T + 5],
    ["absent", undefined, null],
    ["not numeric", "yesterday", null],
  ])("soft-deletes with changed_at as %s and keeps the row", async (_case, changedAt, stored) => {
    await shopsHandler.applyChanges(db, [upsertOf("s1", { id: "s1", name: "Plateau", updated_at: 1 })]);
    await shopsHandler.applyChanges(db, [deleteOf("s1", changedAt)]);
    expect(await rows(db, "SELECT name, _deleted, _sync_status, _server_updated_at FROM shops")).toEqual([
      { name: "Plateau", _deleted: 1, _sync_status: "synced", _server_updated_at: stored },
    ]);
  });

  it("revives a soft-deleted row with the new snapshot", async () => {
    await taxesHandler.applyChanges(db, [
      upsertOf("tx1", { id: "tx1", company_id: "co1", name: "TVA", updated_at: 1 }),
      deleteOf("tx1", 2),
    ]);
    await taxesHandler.applyChanges(db, [upsertOf("tx1", { id: "tx1", company_id: "co1", name: "TVA 18", updated_at: 3 })]);
    expect(await rows(db, "SELECT name, _deleted, _sync_status, _server_updated_at, _local_updated_at FROM taxes")).toEqual([
      { name: "TVA 18", _deleted: 0, _sync_status: "synced", _server_updated_at: 3, _local_updated_at: 3 },
    ]);
  });

  it("applies the changes in list order", async () => {
    await customersHandler.applyChanges(db, [
      upsertOf("c1", { id: "c1", company_id: "co1", name: "Premier" }),
      upsertOf("c1", { id: "c1", company_id: "co1", name: "Second" }),
      upsertOf("c2", { id: "c2", company_id: "co1", name: "Effacé" }),
      deleteOf("c2"),
      deleteOf("c3"),
      upsertOf("c3", { id: "c3", company_id: "co1", name: "Recréé" }),
    ]);
    expect(await rows(db, "SELECT id, name, _deleted FROM customers ORDER BY id")).toEqual([
      { id: "c1", name: "Second", _deleted: 0 },
      { id: "c2", name: "Effacé", _deleted: 1 },
      { id: "c3", name: "Recréé", _deleted: 0 },
    ]);
  });

  it("overwrites a customer still pending locally and marks it synced", async () => {
    await db.execute(
      "INSERT INTO customers (id, company_id, name, phone, _sync_status, _local_updated_at) VALUES (?, ?, ?, ?, 'pending', ?)",
      ["cu1", "co1", "Nom local", "700000000", T + 999],
    );
    await customersHandler.applyChanges(db, [upsertOf("cu1", { id: "cu1", company_id: "co1", name: "Nom serveur", updated_at: T })]);
    expect(await rows(db, "SELECT name, phone, _sync_status, _local_updated_at FROM customers")).toEqual([
      { name: "Nom serveur", phone: null, _sync_status: "synced", _local_updated_at: T },
    ]);
  });

  it("removes a deleted collection's product memberships, and only those", async () => {
    await collectionsHandler.applyChanges(db, [upsertOf("col1", { id: "col1", company_id: "co1" })]);
    await db.execute("INSERT INTO product_collections (product_id, collection_id) VALUES ('p1', 'col1'), ('p2', 'col1'), ('p1', 'col2')");
    await collectionsHandler.applyChanges(db, [deleteOf("col1", T)]);
    expect(await rows(db, "SELECT product_id, collection_id FROM product_collections")).toEqual([
      { product_id: "p1", collection_id: "col2" },
    ]);
    expect(await rows(db, "SELECT _deleted FROM collections")).toEqual([{ _deleted: 1 }]);
  });
});
