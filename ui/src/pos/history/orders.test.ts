// The order history read from a real migrated database through the host router: local sales as
// checkout writes them, orders pulled through the sync handler.
import { beforeEach, describe, expect, it } from "vitest";
import type { Database } from "../../bridge";
import { ordersHandler } from "../../sync/handlers/orders";
import { customersHandler } from "../../sync/handlers/simple";
import { deleteOf, freshDatabase, upsertOf } from "../../sync/handlers/test-support";
import { paymentBadge, sourceBadge, syncBadge } from "./display";
import { containsPattern, listOrders, noteOf } from "./orders";

const T = 1_700_000_000_000;
let db: Database;

beforeEach(async () => {
  db = await freshDatabase("sqlite:pos-history-orders-test.db");
  await db.execute("DELETE FROM payments");
});

/** A sale of this till, as checkout stores it. */
function localSale(id: string, createdAt: number, extra: { reference?: string; customerId?: string; customerName?: string; metadata?: string } = {}) {
  return db.execute(
    "INSERT INTO orders (id, company_id, shop_id, customer_id, customer_name, reference, currency, subtotal, amount, " +
      "source, billing_status, metadata, created_at, updated_at, _local_updated_at, _sync_status) " +
      "VALUES (?, 'co1', 's1', ?, ?, ?, 'XAF', 5000, 5000, 'POS', 'paid', ?, ?, ?, ?, 'pending')",
    [id, extra.customerId ?? null, extra.customerName ?? null, extra.reference ?? `#POS_K7QM_${id}`, extra.metadata ?? null, createdAt, createdAt, createdAt],
  );
}

const pulled = (snapshots: Record<string, unknown>[]) =>
  ordersHandler.applyChanges(
    db,
    snapshots.map((s) => upsertOf(String(s.id), { company_id: "co1", shop_id: "s2", created_at: T, updated_at: T, ...s })),
  );

const customers = (snapshots: Record<string, unknown>[]) =>
  customersHandler.applyChanges(db, snapshots.map((s) => upsertOf(String(s.id), { company_id: "co1", ...s })));

const references = async (search = "", limit?: number) => (await listOrders(db, "co1", search, limit)).map((o) => o.reference);

describe("which orders", () => {
  it("lists the company's live orders of every shop, newest first, at most the limit", async () => {
    await localSale("1", T + 1);
    await localSale("2", T + 3);
    await pulled([
      { id: "w1", reference: "W-1", created_at: T + 2 },
      { id: "w2", reference: "W-2", created_at: T + 4 },
      { id: "x1", reference: "OTHER-CO", company_id: "co2", created_at: T + 5 },
    ]);
    await ordersHandler.applyChanges(db, [deleteOf("w2")]);

    expect(await references()).toEqual(["#POS_K7QM_2", "W-1", "#POS_K7QM_1"]);
    expect(await references("", 2)).toEqual(["#POS_K7QM_2", "W-1"]);
    expect(await listOrders(db, "co9", "")).toEqual([]);
  });

  describe("search", () => {
    beforeEach(async () => {
      await customers([
        { id: "cu1", name: "Awa Diallo" },
        { id: "cu2", first_name: "Jean", last_name: "Fotso" },
        { id: "cu3", name: "Effacé" },
      ]);
      await customersHandler.applyChanges(db, [deleteOf("cu3")]);
      await localSale("1", T + 1, { reference: "#POS_K7QM_1", customerId: "cu1" });
      await localSale("2", T + 2, { reference: "#POS_K7QM_2", customerId: "cu2" });
      await localSale("3", T + 3, { reference: "#POS_K7QM_3", customerId: "cu3" });
      await pulled([
        { id: "w1", reference: "WEB-100%", customer_name: "Marie Ngo", created_at: T + 4 },
        { id: "w2", reference: "WEB-1000", created_at: T + 5 },
        { id: "w3", reference: "WEB_A", created_at: T + 6 },
        { id: "w4", reference: "WEBxA", created_at: T + 7 },
        { id: "w5", reference: "C:\\BACK", created_at: T + 8 },
      ]);
    });

    it.each<[string, string, string[]]>([
      ["part of a reference, ignoring case", "k7qm_2", ["#POS_K7QM_2"]],
      ["the order's own customer name", "marie", ["WEB-100%"]],
      ["the live customer's name", "diallo", ["#POS_K7QM_1"]],
      ["the live customer's first and last names", "jean fotso", ["#POS_K7QM_2"]],
      ["not a deleted customer's name", "effacé", []],
      ["a literal %", "100%", ["WEB-100%"]],
      ["a literal _", "B_A", ["WEB_A"]],
      ["a literal \\", "C:\\", ["C:\\BACK"]],
      ["surrounding spaces ignored", "  web-1 ", ["WEB-1000", "WEB-100%"]],
      ["nothing", "introuvable", []],
    ])("finds %s", async (_case, search, found) => {
      expect(await references(search)).toEqual(found);
    });
  });

  it.each<[string, string]>([
    ["100%", "%100\\%%"],
    ["a_b", "%a\\_b%"],
    ["c:\\d", "%c:\\\\d%"],
    ["plain", "%plain%"],
  ])("makes %j a literal pattern", (text, pattern) => {
    expect(containsPattern(text)).toBe(pattern);
  });
});

describe("what an order carries", () => {
  it("maps a local sale and a pulled web order, with their badges", async () => {
    await localSale("1", T + 1, { metadata: JSON.stringify({ note: "Sans piment", print_receipt: true }) });
    await pulled([
      {
        id: "w1", reference: "WEB-1", source: "website", status: "completed", currency: "EUR", subtotal: "12.5",
        discount_total: 1, tax_total: 2, amount: 13.5, billing_status: "partially_paid", customer_name: "Marie Ngo", created_at: T,
      },
    ]);
    const [sale, web] = await listOrders(db, "co1", "");
    expect(sale).toEqual({
      id: "1", reference: "#POS_K7QM_1", status: "pending", source: "POS", currency: "XAF", subtotal: 5000,
      discountTotal: 0, taxTotal: 0, amount: 5000, billingStatus: "paid", shopId: "s1", createdAt: T + 1,
      syncStatus: "pending", customerName: null, note: "Sans piment", lines: [], payments: [],
    });
    expect(web).toMatchObject({
      id: "w1", source: "website", status: "completed", currency: "EUR", subtotal: 12.5, discountTotal: 1, taxTotal: 2,
      amount: 13.5, billingStatus: "partially_paid", shopId: "s2", syncStatus: "synced", customerName: "Marie Ngo",
    });
    expect([sale, web].map((o) => [sourceBadge(o!.source), syncBadge(o!.syncStatus), paymentBadge(o!.billingStatus)])).toEqual([
      ["Caisse", "À synchroniser", "Payée"],
      ["En ligne", null, "Partielle"],
    ]);
  });

  it.each<[string, Record<string, unknown>, string | null]>([
    ["the order's own name first", { customer_id: "cu1", customer_name: "Nom de la commande" }, "Nom de la commande"],
    ["then the live customer's name", { customer_id: "cu1" }, "Awa Diallo"],
    ["then its first and last names", { customer_id: "cu2" }, "Jean Fotso"],
    ["its last name alone", { customer_id: "cu4" }, "Fotso"],
    ["none without names", { customer_id: "cu5" }, null],
    ["none for a deleted customer", { customer_id: "cu3" }, null],
    ["none for an unknown customer", { customer_id: "cu9" }, null],
  ])("customer name: %s", async (_case, extra, name) => {
    await customers([
      { id: "cu1", name: "Awa Diallo", first_name: "Awa", last_name: "D." },
      { id: "cu2", name: " ", first_name: "Jean", last_name: "Fotso" },
      { id: "cu3", name: "Effacé" },
      { id: "cu4", last_name: "Fotso" },
      { id: "cu5", email: "x@y.cm" },
    ]);
    await customersHandler.applyChanges(db, [deleteOf("cu3")]);
    await pulled([{ id: "w1", ...extra }]);
    expect((await listOrders(db, "co1", ""))[0]?.customerName).toBe(name);
  });

  it.each<[unknown, string | null]>([
    ['{"note":"Sans piment"}', "Sans piment"],
    ['{"note":"   "}', null],
    ['{"note":42}', null],
    ['{"print_receipt":true}', null],
    ['["note"]', null],
    ["pas du JSON", null],
    [null, null],
  ])("note of metadata %j → %j", (metadata, note) => {
    expect(noteOf(metadata)).toBe(note);
  });

  it("carries its lines in order and only its live payments", async () => {
    await localSale("1", T);
    await localSale("2", T + 1);
    const line = (id: string, orderId: string, title: string | null, createdAt: number) =>
      db.execute(
        "INSERT INTO order_products (id, order_id, product_id, variant_id, title, price, quantity, created_at) VALUES (?, ?, 'p1', 'v1', ?, 1500, 2, ?)",
        [id, orderId, title, createdAt],
      );
    await line("l-b", "1", "Ndolé", T);
    await line("l-a", "1", null, T);
    await line("l-0", "1", "Jus", T - 1);
    await line("l-x", "2", "Autre commande", T);
    const payment = (id: string, orderId: string, label: string | null, method: string, amount: number, createdAt: number, deleted = 0) =>
      db.execute(
        "INSERT INTO payments (id, order_id, company_id, shop_id, treasury_account_label, method, amount, created_at, updated_at, _deleted) " +
          "VALUES (?, ?, 'co1', 's1', ?, ?, ?, ?, ?, ?)",
        [id, orderId, label, method, amount, createdAt, createdAt, deleted],
      );
    await payment("p2", "1", null, "ta_mobile", 2000, T + 2);
    await payment("p1", "1", "Espèces", "ta_cash", 1000, T + 1);
    await payment("p3", "1", "Carte", "ta_card", 999, T + 3, 1);

    const [second, first] = await listOrders(db, "co1", "");
    expect(first?.lines).toEqual([
      { title: "Jus", price: 1500, quantity: 2 },
      { title: null, price: 1500, quantity: 2 },
      { title: "Ndolé", price: 1500, quantity: 2 },
    ]);
    expect(first?.payments).toEqual([
      { label: "Espèces", amount: 1000 },
      { label: "ta_mobile", amount: 2000 },
    ]);
    expect(second?.lines).toEqual([{ title: "Autre commande", price: 1500, quantity: 2 }]);
    expect(second?.payments).toEqual([]);
  });

  // The platform refused a payment (it could not find the order it names): the sale says so.
  it("shows a sale whose payment the platform refused as failed to send", async () => {
    await localSale("1", T);
    await localSale("2", T + 1);
    await db.execute("UPDATE orders SET _sync_status = 'synced'");
    await db.execute(
      "INSERT INTO payments (id, order_id, company_id, shop_id, method, amount, created_at, updated_at, _sync_status) " +
        "VALUES ('p1', '1', 'co1', 's1', 'cash', 5000, ?, ?, 'error'), ('p2', '2', 'co1', 's1', 'cash', 5000, ?, ?, 'synced')",
      [T, T, T, T],
    );
    const [second, first] = await listOrders(db, "co1", "");
    expect(syncBadge(first!.syncStatus)).toBe("Erreur d'envoi");
    expect(syncBadge(second!.syncStatus)).toBeNull();
  });
});
