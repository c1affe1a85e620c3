// Pulled orders and their lines, against a real migrated database through the host router.
import { beforeEach, describe, expect, it } from "vitest";
import type { Database } from "../../bridge";
import { ordersHandler } from "./orders";
import { freshDatabase, rows, upsertOf } from "./test-support";

let db: Database;

beforeEach(async () => {
  db = await freshDatabase("sqlite:sync-handlers-orders-test.db");
});

const T = 1_700_000_000_000;
const order = (extra: Record<string, unknown>) => ({ id: "o1", company_id: "co1", shop_id: "s1", created_at: T, updated_at: T, ...extra });
const apply = (snapshot: Record<string, unknown>) => ordersHandler.applyChanges(db, [upsertOf(String(snapshot.id), snapshot)]);
const lines = () => rows(db, "SELECT id, product_id, variant_id, title, price, quantity, created_at FROM order_products ORDER BY id");

describe("order columns", () => {
  it("fills the defaults of a sparse snapshot", async () => {
    await db.executeBatch(
      ordersHandler.statements([upsertOf("o9", { id: "o9", subtotal: "abc", amount: "12.5" })], { now: () => T + 1 }),
    );
    expect(await rows(db, "SELECT * FROM orders")).toEqual([
      expect.objectContaining({
        id: "o9", company_id: "", shop_id: "", reference: "o9", status: "pending", source: "Online",
        subtotal: 0, discount_total: 0, tax_total: 0, amount: 12.5, metadata: null,
        created_at: T + 1, updated_at: T + 1, _server_updated_at: T + 1, _sync_status: "synced", _deleted: 0,
      }),
    ]);
  });

  it("keeps the snapshot's own values", async () => {
    await apply(
      order({
        reference: "POS-0042", status: "completed", source: "POS", customer_id: "cu1", customer_name: "Awa",
        billing_status: "paid", currency: "XOF", tax_total: 180, created_at: String(T - 5),
      }),
    );
    expect(await rows(db, "SELECT reference, status, source, customer_name, billing_status, tax_total, created_at FROM orders")).toEqual([
      { reference: "POS-0042", status: "completed", source: "POS", customer_name: "Awa", billing_status: "paid", tax_total: 180, created_at: T - 5 },
    ]);
  });

  it("keeps the stored metadata when the snapshot has none, and replaces it when it has some", async () => {
    await apply(order({ metadata: { note: "locale" } }));
    await apply(order({ status: "completed" }));
    expect(await rows(db, "SELECT status, metadata FROM orders")).toEqual([{ status: "completed", metadata: '{"note":"locale"}' }]);

    await apply(order({ metadata: { note: "serveur" } }));
    expect(await rows(db, "SELECT metadata FROM orders")).toEqual([{ metadata: '{"note":"serveur"}' }]);
  });

  it("overwrites an order still pending locally and marks it synced", async () => {
    await db.execute(
      "INSERT INTO orders (id, company_id, shop_id, reference, created_at, updated_at) VALUES ('o1', 'co1', 's1', 'LOCAL-1', 1, 1)",
    );
    await apply(order({ reference: "SRV-1" }));
    expect(await rows(db, "SELECT reference, _sync_status FROM orders")).toEqual([{ reference: "SRV-1", _sync_status: "synced" }]);
  });
});

describe("order lines", () => {
  const line = (id: string, extra: Record<string, unknown> = {}) => ({ id, product_id: "p1", variant_id: "v1", title: id, price: 100, quantity: 2, ...extra });

  it("replaces every stored line when the snapshot lists lines", async () => {
    await apply(order({ products: [line("l1"), line("l2")] }));
    await apply(order({ products: [line("l3", { price: "250", quantity: "3" })] }));
    expect(await lines()).toEqual([
      { id: "l3", product_id: "p1", variant_id: "v1", title: "l3", price: 250, quantity: 3, created_at: T },
    ]);
  });

  it.each<[string, Record<string, unknown>]>([
    ["no products field", {}],
    ["an empty list", { products: [] }],
    ["products that is not a list", { products: { l9: line("l9") } }],
    ["only unusable lines", { products: ["l9", null, line("l9", { product_id: "" }), line("l10", { product_id: null })] }],
  ])("keeps the stored lines for a snapshot with %s", async (_case, extra) => {
    await apply(order({ products: [line("l1"), line("l2")] }));
    await apply(order({ status: "completed", ...extra }));
    expect((await lines()).map((l) => l.id)).toEqual(["l1", "l2"]);
  });

  it("maps odd lines: missing id, null variant, non-numeric or zero price and quantity", async () => {
    await apply(
      order({
        products: [
          { product_id: 7, variant_id: null, price: "abc", quantity: 0 },
          line("l2", { variant_id: undefined, price: null, quantity: "1.5" }),
          line("skipped", { product_id: "  " }),
        ],
      }),
    );
    const stored = await lines();
    expect(stored).toHaveLength(2);
    expect(stored).toContainEqual({ id: "l2", product_id: "p1", variant_id: "p1", title: "l2", price: 0, quantity: 1.5, created_at: T });
    expect(stored).toContainEqual({
      id: expect.stringMatching(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/),
      product_id: "7", variant_id: "7", title: null, price: 0, quantity: 0, created_at: T,
    });
  });

  it("moves a line that another order held under the same id", async () => {
    await apply(order({ products: [line("l1")] }));
    await apply(order({ id: "o2", products: [line("l1", { title: "déplacée" })] }));
    expect(await rows(db, "SELECT id, order_id, title FROM order_products")).toEqual([{ id: "l1", order_id: "o2", title: "déplacée" }]);
  });
});
