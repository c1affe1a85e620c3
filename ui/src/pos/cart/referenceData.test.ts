// Reference data against a real migrated database through the host router, seeded by the sync handlers.
import { beforeEach, describe, expect, it } from "vitest";
import type { Database } from "../../bridge";
import { discountsHandler } from "../../sync/handlers/discounts";
import { productsHandler } from "../../sync/handlers/products";
import { customersHandler, shopsHandler, taxesHandler, treasuryAccountsHandler } from "../../sync/handlers/simple";
import { deleteOf, freshDatabase, upsertOf } from "../../sync/handlers/test-support";
import { offeredDiscounts } from "./offers";
import { loadReferenceData } from "./referenceData";

let db: Database;

beforeEach(async () => {
  db = await freshDatabase("sqlite:pos-cart-reference-data-test.db");
});

const NOW = 1_700_000_000_000;
const DAY = 86_400_000;

const seed = (handler: typeof shopsHandler, ...snapshots: Record<string, unknown>[]) =>
  handler.applyChanges(db, snapshots.map((s) => upsertOf(String(s.id), s)));

describe("shops", () => {
  it("lists the company's live shops by name, with name and currency fallbacks", async () => {
    await seed(
      shopsHandler,
      { id: "s1", company_id: "co1", name: "Bonapriso", currency_code: "EUR", currency_name: "Euro" },
      { id: "s2", company_id: "co1", name: "Akwa", currency_code: "USD" },
      { id: "s3", company_id: "co1", name: "Zoo", currency_code: "" },
      { id: "s4", company_id: "co1", name: "Bastos" },
      { id: "s5", company_id: "co2", name: "Ailleurs" },
    );
    await shopsHandler.applyChanges(db, [deleteOf("s4", 5)]);
    await seed(productsHandler, { id: "p1", shop_id: "elsewhere", title: "x" });
    const { shops } = await loadReferenceData(db, "co1", NOW);
    expect(shops).toEqual([
      { id: "s2", companyId: "co1", name: "Akwa", currencyCode: "USD", currencyName: "USD" },
      { id: "s1", companyId: "co1", name: "Bonapriso", currencyCode: "EUR", currencyName: "Euro" },
      { id: "s3", companyId: "co1", name: "Zoo", currencyCode: "XAF", currencyName: "FCFA" },
    ]);
  });

  it.each<[string, Record<string, unknown>[], { id: string; name: string; currency: string; currencyName: string }[]]>([
    [
      "two shop ids, no currency",
      [{ id: "p1", shop_id: "s2" }, { id: "p2", shop_id: "s1" }, { id: "p3", shop_id: "s2" }],
      [
        { id: "s1", name: "Boutique 1", currency: "XAF", currencyName: "FCFA" },
        { id: "s2", name: "Boutique 2", currency: "XAF", currencyName: "FCFA" },
      ],
    ],
    [
      "the greatest currency of a shop's products",
      [{ id: "p1", shop_id: "s1", currency: "EUR" }, { id: "p2", shop_id: "s1", currency: "" }, { id: "p3", shop_id: "s2", currency: "XOF" }],
      [
        { id: "s1", name: "Boutique 1", currency: "EUR", currencyName: "EUR" },
        { id: "s2", name: "Boutique 2", currency: "XOF", currencyName: "XOF" },
      ],
    ],
    ["one shop id", [{ id: "p1", shop_id: "s1" }, { id: "p2", shop_id: "s1" }], [{ id: "s1", name: "Boutique", currency: "XAF", currencyName: "FCFA" }]],
    ["no products", [], []],
  ])("without shop rows, stand-ins from the products: %s", async (_case, products, expected) => {
    await seed(productsHandler, ...products.map((p) => ({ title: "x", ...p })));
    // A deleted product's shop is not offered.
    await seed(productsHandler, { id: "gone", shop_id: "s9", title: "x" });
    await productsHandler.applyChanges(db, [deleteOf("gone", 5)]);
    const { shops } = await loadReferenceData(db, "co1", NOW);
    expect(shops).toEqual(
      expected.map((e) => ({ id: e.id, companyId: "co1", name: e.name, currencyCode: e.currency, currencyName: e.currencyName })),
    );
  });
});

describe("discounts", () => {
  const discount = (id: string, extra: Record<string, unknown> = {}) => ({
    id, company_id: "co1", title: id, code: `C-${id}`, discount_type: "percentage", discount_value: 10, active: 1, ...extra,
  });

  it("offers only active, published discounts valid now, with their shops", async () => {
    await seed(
      discountsHandler,
      discount("always"),
      discount("window", { start_date: NOW - DAY, end_date: NOW + DAY }),
      discount("edges", { start_date: NOW, end_date: NOW }),
      discount("ended", { end_date: NOW - DAY }),
      discount("later", { start_date: NOW + DAY }),
      discount("draft", { public_status: "draft" }),
      discount("inactive", { active: 0 }),
      discount("other", { company_id: "co2" }),
      discount("onlyB", { shop_ids: ["B"] }),
      discount("gone"),
    );
    await discountsHandler.applyChanges(db, [deleteOf("gone", 5)]);
    const { discounts } = await loadReferenceData(db, "co1", NOW);
    expect(discounts.map((d) => [d.id, d.shopIds])).toEqual([
      ["always", []],
      ["edges", []],
      ["onlyB", ["B"]],
      ["window", []],
    ]);
    expect(offeredDiscounts(discounts, "B").map((d) => d.id)).toEqual(["always", "edges", "onlyB", "window"]);
    expect(offeredDiscounts(discounts, "A").map((d) => d.id)).toEqual(["always", "edges", "window"]);
  });

  it.each<[string, Record<string, unknown>, { title: string; code: string | null; type: string | null; value: number }]>([
    ["all given", { title: "Soldes", code: "S", discount_type: "fixed_amount", discount_value: 750.5 }, { title: "Soldes", code: "S", type: "fixed_amount", value: 750.5 }],
    ["title from the code", { title: "", code: "PROMO" }, { title: "PROMO", code: "PROMO", type: "percentage", value: 10 }],
    ["neither", { title: null, code: null, discount_type: null, discount_value: null }, { title: "Remise", code: null, type: null, value: 0 }],
  ])("reads a discount: %s", async (_case, extra, expected) => {
    await seed(discountsHandler, discount("d1", extra));
    const { discounts } = await loadReferenceData(db, "co1", NOW);
    expect(discounts).toEqual([{ id: "d1", shopIds: [], ...expected }]);
  });

  it("lists several shops of one discount", async () => {
    await seed(discountsHandler, discount("d1", { shop_ids: ["A", "C"] }));
    const [d] = (await loadReferenceData(db, "co1", NOW)).discounts;
    expect([...d!.shopIds].sort()).toEqual(["A", "C"]);
  });
});

describe("taxes, accounts and customers", () => {
  it("orders active taxes by tax order then name, with fallbacks", async () => {
    await seed(
      taxesHandler,
      { id: "t1", company_id: "co1", name: "TVA", rate: 19.25, is_active: 1, tax_order: 2 },
      { id: "t2", company_id: "co1", name: "Précompte", fixed_amount: 500, is_active: 1, is_withholding: true, tax_order: 1 },
      { id: "t3", company_id: "co1", name: "Apport", rate: 1, is_active: 1 },
      { id: "t4", company_id: "co1", name: "", rate: "5", is_active: 1, tax_order: 2 },
      { id: "t5", company_id: "co1", name: "Off", rate: 5, is_active: 0 },
      { id: "t6", company_id: "co2", name: "Other", rate: 5, is_active: 1 },
    );
    const { taxes } = await loadReferenceData(db, "co1", NOW);
    expect(taxes).toEqual([
      { id: "t3", name: "Apport", rate: 1, fixedAmount: null, isWithholding: false },
      { id: "t2", name: "Précompte", rate: null, fixedAmount: 500, isWithholding: true },
      { id: "t4", name: "Taxe", rate: 5, fixedAmount: null, isWithholding: false },
      { id: "t1", name: "TVA", rate: 19.25, fixedAmount: null, isWithholding: false },
    ]);
  });

  it("orders treasury accounts by label; no type is cash, no shop is every shop", async () => {
    await seed(
      treasuryAccountsHandler,
      { id: "a1", company_id: "co1", label: "Mobile Money", type: "mobile_money", shop_id: "s1", currency_code: "XAF" },
      { id: "a2", company_id: "co1", label: "Caisse", shop_id: "" },
      { id: "a3", company_id: "co2", label: "Autre" },
    );
    const { treasuryAccounts } = await loadReferenceData(db, "co1", NOW);
    expect(treasuryAccounts).toEqual([
      { id: "a2", companyId: "co1", shopId: null, label: "Caisse", type: "cash", currencyCode: null },
      { id: "a1", companyId: "co1", shopId: "s1", label: "Mobile Money", type: "mobile_money", currencyCode: "XAF" },
    ]);
  });

  it("orders customers by their first present name and names them", async () => {
    await seed(
      customersHandler,
      { id: "c1", company_id: "co1", name: "Zeina", email: "z@x.cm", phone: "699" },
      { id: "c2", company_id: "co1", first_name: "Paul", last_name: "Biya", company_name: "Acme" },
      { id: "c3", company_id: "co1", first_name: "Marie", last_name: "Ngo" },
      { id: "c4", company_id: "co1", first_name: "Alice" },
      { id: "c5", company_id: "co1", name: "  ", last_name: "Mbappe" },
      { id: "c6", company_id: "co1" },
      { id: "c7", company_id: "co2", name: "Other" },
    );
    const { customers } = await loadReferenceData(db, "co1", NOW);
    expect(customers.map((c) => [c.id, c.name])).toEqual([
      ["c6", "Client"],
      ["c2", "Paul Biya"],
      ["c4", "Alice"],
      ["c5", "Mbappe"],
      ["c3", "Marie Ngo"],
      ["c1", "Zeina"],
    ]);
    expect(customers.find((c) => c.id === "c1")).toEqual({ id: "c1", name: "Zeina", email: "z@x.cm", phone: "699" });
  });
});
