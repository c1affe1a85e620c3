// Outbox self-healing against the real host SQL plugin, on its own database file.
import { beforeEach, describe, expect, it } from "vitest";
import type { Database, SqlValue } from "../bridge";
import { freshDatabase } from "./handlers/test-support";
import {
  customerRecoveryPayload,
  orderRecoveryPayload,
  paymentRecoveryPayload,
  retryOperationsRejectedBeforePosHandlers,
  type CustomerRecoveryRow,
  type OrderRecoveryRow,
  type PaymentRecoveryRow,
} from "./recovery";
import { SyncStore } from "./store";

const ADDRESS = "sqlite:sync-recovery-test.db";
const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

const customer: CustomerRecoveryRow = {
  id: "cus-1",
  company_id: "co-a",
  name: null,
  first_name: null,
  last_name: null,
  email: "awa@example.test",
  phone: "+221 77 000 00 00",
};

const order: OrderRecoveryRow = {
  id: "ord-1",
  company_id: "co-a",
  shop_id: "shop-1",
  customer_id: "cus-1",
  reference: "T1-0007",
  currency: "XOF",
  amount: 95,
  subtotal: 100,
  discount_total: 10,
  tax_total: 5,
  metadata: null,
};

const payment: PaymentRecoveryRow = {
  id: "pay-1",
  order_id: "ord-1",
  company_id: "co-a",
  shop_id: "shop-1",
  treasury_account_id: "ta-1",
  treasury_account_label: "Caisse",
  amount: 95,
  method: "cash",
  metadata: null,
};

describe("customerRecoveryPayload", () => {
  it.each<[string, Partial<CustomerRecoveryRow>, string]>([
    ["the trimmed display name", { name: "  Awa Diop  ", first_name: "X", last_name: "Y" }, "Awa Diop"],
    ["the given names when the name is blank", { name: "   ", first_name: " Awa ", last_name: "Diop" }, "Awa Diop"],
    ["the one given name there is", { name: null, first_name: "", last_name: "Diop" }, "Diop"],
    ["the first name alone", { first_name: "Awa", last_name: null }, "Awa"],
    ["Client when nothing names the customer", { name: "", first_name: "  ", last_name: null }, "Client"],
  ])("names the customer with %s", (_case, names, expected) => {
    expect(customerRecoveryPayload({ ...customer, ...names }).name).toBe(expected);
  });

  it("sends the identity, the contact and the individual type", () => {
    expect(customerRecoveryPayload({ ...customer, name: "Awa" })).toEqual({
      id: "cus-1",
      company_id: "co-a",
      name: "Awa",
      email: "awa@example.test",
      phone: "+221 77 000 00 00",
      type: "individual",
    });
  });
});

describe("orderRecoveryPayload", () => {
  it("rebuilds the order as checkout sends it, with variant ids equal to the product sent as null", () => {
    const lines = [
      { product_id: "p1", variant_id: "p1", title: "Café", price: 50, quantity: 1 },
      { product_id: "p2", variant_id: "v2", title: "Thé vert", price: 25, quantity: 2 },
    ];
    expect(orderRecoveryPayload(order, lines)).toEqual({
      id: "ord-1",
      company_id: "co-a",
      shop_id: "shop-1",
      customer_id: "cus-1",
      customerId: "cus-1",
      reference: "T1-0007",
      status: "pending",
      state: "invoice",
      source: "POS",
      currency: "XOF",
      amount: 95,
      products: [
        { product_id: "p1", variant_id: null, title: "Café", price: 50, quantity: 1 },
        { product_id: "p2", variant_id: "v2", title: "Thé vert", price: 25, quantity: 2 },
      ],
      discounts: [],
      taxes: [],
      metadata: { offline_reference: "T1-0007", recovered_from_local: true },
      billing: { status: "pending", subtotal: 100, discount_total: 10, tax_total: 5, total: 95 },
    });
  });

  it("sends an empty customerId for an anonymous sale", () => {
    const payload = orderRecoveryPayload({ ...order, customer_id: null }, []);
    expect(payload.customer_id).toBeNull();
    expect(payload.customerId).toBe("");
  });

  it.each<[string, string | null, Record<string, unknown>]>([
    ["no metadata", null, {}],
    ["empty text", "", {}],
    ["text that is not JSON", "{oops", {}],
    ["a JSON array", "[1,2]", {}],
    ["JSON null", "null", {}],
    ["an object", '{"cashier":"u1","note":"sans sucre"}', { cashier: "u1", note: "sans sucre" }],
    ["an object with a text offline reference", '{"offline_reference":"T9-0001"}', { offline_reference: "T9-0001" }],
    ["an object with another offline reference", '{"offline_reference":12,"a":1}', { offline_reference: "T1-0007", a: 1 }],
  ])("metadata from %s", (_case, stored, kept) => {
    expect(orderRecoveryPayload({ ...order, metadata: stored }, []).metadata).toEqual({
      offline_reference: "T1-0007",
      ...kept,
      recovered_from_local: true,
    });
  });
});

describe("paymentRecoveryPayload", () => {
  it("rebuilds the payment with its stored metadata marked as recovered", () => {
    expect(paymentRecoveryPayload({ ...payment, metadata: '{"tendered":100,"change":5}' })).toEqual({
      id: "pay-1",
      order_id: "ord-1",
      company_id: "co-a",
      shop_id: "shop-1",
      treasury_account_id: "ta-1",
      treasury_account_label: "Caisse",
      amount: 95,
      method: "cash",
      metadata: { tendered: 100, change: 5, recovered_from_local: true },
    });
  });

  it.each([null, "", "not json", "[]"])("treats unreadable metadata %j as empty", (stored) => {
    expect(paymentRecoveryPayload({ ...payment, metadata: stored }).metadata).toEqual({ recovered_from_local: true });
  });
});

describe("on open", () => {
  let db: Database;

  beforeEach(async () => {
    db = await freshDatabase(ADDRESS);
    for (const table of ["_outbox", "orders", "order_products", "payments", "customers"]) {
      await db.execute(`DELETE FROM ${table}`);
    }
  });

  const open = () => SyncStore.open(() => "co-a", ADDRESS);

  async function insert(table: string, row: Record<string, SqlValue>) {
    const columns = Object.keys(row);
    await db.execute(
      `INSERT INTO ${table} (${columns.join(", ")}) VALUES (${columns.map(() => "?").join(", ")})`,
      Object.values(row),
    );
  }

  const addOrder = (id: string, extra: Record<string, SqlValue> = {}) =>
    insert("orders", {
      id,
      company_id: "co-a",
      shop_id: "shop-1",
      reference: `REF-${id}`,
      amount: 95,
      subtotal: 100,
      discount_total: 10,
      tax_total: 5,
      currency: "XOF",
      created_at: 2000,
      updated_at: 2000,
      ...extra,
    });
  const addPayment = (id: string, extra: Record<string, SqlValue> = {}) =>
    insert("payments", {
      id,
      order_id: "ord-1",
      company_id: "co-a",
      shop_id: "shop-1",
      method: "cash",
      amount: 95,
      created_at: 2001,
      updated_at: 2001,
      ...extra,
    });
  const addCustomer = (id: string, extra: Record<string, SqlValue> = {}) =>
    insert("customers", { id, company_id: "co-a", name: "Awa", created_at: 1500, _sync_status: "pending", ...extra });
  const addOutbox = (opId: string, entity: string, entityId: string, extra: Record<string, SqlValue> = {}) =>
    insert("_outbox", {
      op_id: opId,
      entity,
      entity_id: entityId,
      op_type: "create",
      payload: `{"id":"${entityId}"}`,
      created_at: 1000,
      ...extra,
    });

  const outboxRows = () =>
    db.select<Record<string, unknown>[]>(
      "SELECT op_id, entity, entity_id, op_type, base_version, payload, created_at, status, last_error FROM _outbox ORDER BY created_at, entity",
    );

  describe("retryOperationsRejectedBeforePosHandlers", () => {
    it.each<[string, string]>([
      ["customers", "No sync handler for entity: customers"],
      ["orders", "No sync handler for entity:orders"],
      ["orders", "POS shop not found for company."],
      ["payments", "POS order not found for payment."],
      ["payments", "POS treasury account not found for company."],
    ])("re-queues a failed %s operation refused with %j", async (entity, error) => {
      const table = entity;
      if (table === "orders") await addOrder("rec-1", { _sync_status: "error" });
      else if (table === "payments") await addPayment("rec-1", { _sync_status: "error" });
      else await addCustomer("rec-1", { _sync_status: "error" });
      await addOutbox("op-old", entity, "rec-1", {
        status: "failed",
        last_error: error,
        base_version: 3,
        payload: '{"id":"rec-1","amount":95}',
        created_at: 1234,
        op_type: "update",
      });

      await retryOperationsRejectedBeforePosHandlers(db);

      const rows = await outboxRows();
      expect(rows).toEqual([
        {
          op_id: expect.stringMatching(UUID_V4),
          entity,
          entity_id: "rec-1",
          op_type: "update",
          base_version: 3,
          payload: '{"id":"rec-1","amount":95}',
          created_at: 1234,
          status: "pending",
          last_error: null,
        },
      ]);
      expect(await db.select(`SELECT _sync_status FROM ${table} WHERE id = ?`, ["rec-1"])).toEqual([
        { _sync_status: "pending" },
      ]);
    });

    it.each<[string, string, string]>([
      ["another server message", "orders", "Données invalides : la commande doit contenir au moins une ligne (products)."],
      ["a message without its final stop", "payments", "POS order not found for payment"],
      ["a message that only contains a re-queued one", "orders", "Error: POS shop not found for company."],
      ["a re-queued message on an entity this device does not queue", "products", "No sync handler for entity: products"],
    ])("leaves %s failed", async (_case, entity, error) => {
      await addOrder("rec-1", { _sync_status: "error" });
      await addOutbox("op-old", entity, "rec-1", { status: "failed", last_error: error });
      const before = await outboxRows();

      await retryOperationsRejectedBeforePosHandlers(db);

      expect(await outboxRows()).toEqual(before);
      expect(await db.select("SELECT _sync_status FROM orders")).toEqual([{ _sync_status: "error" }]);
    });

    it("keeps the push order of re-queued operations: the order still goes before its payments", async () => {
      await addOrder("ord-1", { _sync_status: "error" });
      await addPayment("pay-1", { _sync_status: "error" });
      await addPayment("pay-2", { _sync_status: "error" });
      await addOutbox("op-p2", "payments", "pay-2", { created_at: 3002, status: "failed", last_error: "POS order not found for payment." });
      await addOutbox("op-o", "orders", "ord-1", { created_at: 3000, status: "failed", last_error: "POS shop not found for company." });
      await addOutbox("op-p1", "payments", "pay-1", { created_at: 3001, status: "failed", last_error: "POS order not found for payment." });

      const store = await open();

      const claimed = await store.claimOutbox(10);
      expect(claimed.map((op) => op.entity_id)).toEqual(["ord-1", "pay-1", "pay-2"]);
      expect(claimed.map((op) => op.op_id)).not.toEqual(expect.arrayContaining(["op-o"]));
      expect(new Set(claimed.map((op) => op.op_id)).size).toBe(3);
    });
  });

  describe("recoverMissingPosOperations", () => {
    it("rebuilds the create of an order left pending without outbox row, from its stored lines", async () => {
      await addOrder("ord-1", { customer_id: null, reference: "T1-0042", metadata: "{not json" });
      // Inserted out of order: the payload lists lines by created_at, then id.
      await insert("order_products", { id: "l-b", order_id: "ord-1", product_id: "p2", variant_id: "v2", title: "Thé", price: 25, quantity: 2, created_at: 2000 });
      await insert("order_products", { id: "l-c", order_id: "ord-1", product_id: "p3", variant_id: "p3", title: "Eau", price: 5, quantity: 1, created_at: 1999 });
      await insert("order_products", { id: "l-a", order_id: "ord-1", product_id: "p1", variant_id: "p1", title: "Café", price: 40, quantity: 1, created_at: 2000 });
      await insert("order_products", { id: "l-x", order_id: "ord-other", product_id: "p9", variant_id: "p9", price: 1, quantity: 1, created_at: 1 });

      const store = await open();

      const [op, ...rest] = await store.claimOutbox(10);
      expect(rest).toEqual([]);
      expect(op).toEqual({
        op_id: expect.stringMatching(UUID_V4),
        entity: "orders",
        entity_id: "ord-1",
        op_type: "create",
        base_version: null,
        payload: {
          id: "ord-1",
          company_id: "co-a",
          shop_id: "shop-1",
          customer_id: null,
          customerId: "",
          reference: "T1-0042",
          status: "pending",
          state: "invoice",
          source: "POS",
          currency: "XOF",
          amount: 95,
          products: [
            { product_id: "p3", variant_id: null, title: "Eau", price: 5, quantity: 1 },
            { product_id: "p1", variant_id: null, title: "Café", price: 40, quantity: 1 },
            { product_id: "p2", variant_id: "v2", title: "Thé", price: 25, quantity: 2 },
          ],
          discounts: [],
          taxes: [],
          metadata: { offline_reference: "T1-0042", recovered_from_local: true },
          billing: { status: "pending", subtotal: 100, discount_total: 10, tax_total: 5, total: 95 },
        },
      });
      expect(await db.select("SELECT created_at, status, last_error FROM _outbox")).toEqual([
        { created_at: 2000, status: "pending", last_error: null },
      ]);
    });

    it("queues customers, then orders, then payments, each dated by its record", async () => {
      await addPayment("pay-1", { created_at: 1000, metadata: '{"tendered":100}' });
      await addOrder("ord-1", { created_at: 3000 });
      await addCustomer("cus-1", { created_at: 5000, name: null, first_name: "Awa", last_name: "Diop" });
      await addCustomer("cus-0", { created_at: 4000 });

      await open();

      const rows = await db.select<{ entity: string; entity_id: string; created_at: number; payload: string }[]>(
        "SELECT entity, entity_id, created_at, payload FROM _outbox ORDER BY rowid",
      );
      expect(rows.map((r) => [r.entity, r.entity_id, r.created_at])).toEqual([
        ["customers", "cus-0", 4000],
        ["customers", "cus-1", 5000],
        ["orders", "ord-1", 3000],
        ["payments", "pay-1", 1000],
      ]);
      expect(JSON.parse(rows[1]!.payload)).toMatchObject({ id: "cus-1", name: "Awa Diop", type: "individual" });
      expect(JSON.parse(rows[3]!.payload)).toMatchObject({ id: "pay-1", metadata: { tendered: 100, recovered_from_local: true } });
    });

    it("queues again the records a refusal left in error once their operation is gone, pending again", async () => {
      // A support clean-up deleted the refused rows: the sales are still on the till, unsent.
      await addCustomer("cus-1", { _sync_status: "error" });
      await addOrder("ord-1", { _sync_status: "error" });
      await addPayment("pay-1", { _sync_status: "error" });
      const store = await open();
      expect((await store.claimOutbox(10)).map((op) => [op.entity, op.entity_id])).toEqual([
        ["customers", "cus-1"],
        ["orders", "ord-1"],
        ["payments", "pay-1"],
      ]);
      for (const table of ["customers", "orders", "payments"]) {
        expect(await db.select(`SELECT _sync_status FROM ${table}`)).toEqual([{ _sync_status: "pending" }]);
      }
    });

    it("queues a customer without creation time at the time of the repair", async () => {
      await addCustomer("cus-1", { created_at: null });
      const before = Date.now();
      await open();
      const after = Date.now();
      const rows = await db.select<{ entity_id: string; created_at: number }[]>("SELECT entity_id, created_at FROM _outbox");
      expect(rows).toHaveLength(1);
      expect(rows[0]!.created_at).toBeGreaterThanOrEqual(before);
      expect(rows[0]!.created_at).toBeLessThanOrEqual(after);
    });

    it.each<[string, () => Promise<void>]>([
      ["a synced order", () => addOrder("ord-1", { _sync_status: "synced" })],
      ["a soft-deleted order", () => addOrder("ord-1", { _deleted: 1 })],
      [
        "an order whose operation failed",
        async () => {
          await addOrder("ord-1", { _sync_status: "error" });
          await addOutbox("op-1", "orders", "ord-1", { status: "failed", last_error: "Refusé." });
        },
      ],
      [
        "an order whose operation is pending",
        async () => {
          await addOrder("ord-1");
          await addOutbox("op-1", "orders", "ord-1");
        },
      ],
      [
        "a payment whose operation failed",
        async () => {
          await addPayment("pay-1", { _sync_status: "error" });
          await addOutbox("op-1", "payments", "pay-1", { status: "failed", last_error: "Refusé." });
        },
      ],
      ["a customer pulled from the server", () => addCustomer("cus-1", { _sync_status: "synced" })],
    ])("queues nothing for %s", async (_case, seed) => {
      await seed();
      const before = await outboxRows();
      await open();
      expect(await outboxRows()).toEqual(before);
    });

    it("rebuilds nothing twice when the store opens again", async () => {
      await addOrder("ord-1");
      await addPayment("pay-1");
      await open();
      await open();
      expect(await db.select("SELECT entity, COUNT(*) AS n FROM _outbox GROUP BY entity ORDER BY entity")).toEqual([
        { entity: "orders", n: 1 },
        { entity: "payments", n: 1 },
      ]);
    });
  });
});
