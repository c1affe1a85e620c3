// The registry, and a page written as one transaction, against a real migrated database through
// the host router.
import { beforeEach, describe, expect, it } from "vitest";
import type { Database } from "../../bridge";
import { applyChangesPerStatement } from "./handler";
import { entityHandlerRegistry } from "./registry";
import { customersHandler } from "./simple";
import { productsHandler } from "./products";
import { deleteOf, freshDatabase, rows, upsertOf } from "./test-support";

let db: Database;

beforeEach(async () => {
  db = await freshDatabase("sqlite:sync-handlers-registry-test.db");
  // A refusal the database itself raises in the middle of a page.
  await db.execute(
    "CREATE TRIGGER IF NOT EXISTS refuse_boom BEFORE INSERT ON product_variants WHEN NEW.id = 'boom' " +
      "BEGIN SELECT RAISE(ABORT, 'variant refused'); END",
  );
});

describe("entity handler registry", () => {
  it("lists the handlers in pull order and finds them by entity", () => {
    const order = [
      "companies", "users", "shops", "treasury_accounts", "taxes",
      "discounts", "collections", "products", "customers", "orders",
    ];
    expect(entityHandlerRegistry.entities).toEqual(order);
    expect(entityHandlerRegistry.handlers.map((h) => h.entity)).toEqual(order);
    for (const entity of order) expect(entityHandlerRegistry.find(entity)?.entity).toBe(entity);
    expect(entityHandlerRegistry.find("products")).toBe(productsHandler);
    expect(entityHandlerRegistry.find("payments")).toBeUndefined();
  });
});

describe("a page as one transaction", () => {
  const before = { id: "p1", company_id: "co1", title: "Avant", shop_ids: ["s1"], variants: [{ id: "v1", product_id: "p1" }] };
  const failingPage = [
    upsertOf("p0", { id: "p0", company_id: "co1", title: "Nouveau", shop_ids: ["s2"] }),
    deleteOf("p9"),
    upsertOf("p1", { ...before, title: "Après", shop_ids: ["s3"], variants: [{ id: "boom", product_id: "p1" }] }),
  ];
  const state = async () => ({
    products: await rows(db, "SELECT id, title, _deleted FROM products ORDER BY id"),
    shops: await rows(db, "SELECT product_id, shop_id FROM product_shops ORDER BY product_id, shop_id"),
    variants: await rows(db, "SELECT id, _deleted FROM product_variants ORDER BY id"),
  });

  it("writes nothing of a page whose statement fails, and leaves the earlier state whole", async () => {
    await productsHandler.applyChanges(db, [upsertOf("p1", before)]);
    await productsHandler.applyChanges(db, [upsertOf("p9", { id: "p9", title: "Reste" })]);
    const earlier = await state();

    await expect(productsHandler.applyChanges(db, failingPage)).rejects.toThrow(
      /^error returned from database: \(code: \d+\) variant refused/,
    );
    expect(await state()).toEqual(earlier);
  });

  it("gives the same rows when a page is applied again, as after a re-pull", async () => {
    const page = [
      upsertOf("p1", { ...before, shop_ids: ["s1", "s2"], variants: [{ id: "v1" }, { id: "v2" }] }),
      upsertOf("p2", { id: "p2", shop_ids: ["s1"], variants: [{ id: "w1" }] }),
      deleteOf("p2", 7),
      upsertOf("p1", { ...before, variants: [{ id: "v2" }] }),
    ];
    await productsHandler.applyChanges(db, page);
    const once = await state();
    await productsHandler.applyChanges(db, page);
    expect(await state()).toEqual(once);
    expect(once.variants).toEqual([
      { id: "v1", _deleted: 1 },
      { id: "v2", _deleted: 0 },
      { id: "w1", _deleted: 1 },
    ]);
  });

  it("sends the same statements one by one: same result, but a failure keeps what came before", async () => {
    const page = [
      upsertOf("c1", { id: "c1", company_id: "co1", name: "Un" }),
      upsertOf("c2", { id: "c2", company_id: "co1", name: "Deux" }),
      deleteOf("c1", 3),
    ];
    await customersHandler.applyChanges(db, page);
    const together = await rows(db, "SELECT * FROM customers ORDER BY id");
    await db.execute("DELETE FROM customers");
    await applyChangesPerStatement(db, customersHandler, page);
    expect(await rows(db, "SELECT * FROM customers ORDER BY id")).toEqual(together);

    await productsHandler.applyChanges(db, [upsertOf("p1", before)]);
    await expect(applyChangesPerStatement(db, productsHandler, failingPage)).rejects.toThrow(/variant refused/);
    expect(await rows(db, "SELECT id, title FROM products ORDER BY id")).toEqual([
      { id: "p0", title: "Nouveau" },
      { id: "p1", title: "Après" },
    ]);
  });
});
