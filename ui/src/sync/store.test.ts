// The sync store against the real host SQL plugin (through vorena-bridge-server), on its own file.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { Database, type SqlValue } from "../bridge";
import { freshDatabase } from "./handlers/test-support";
import { PAGE_SLICE, SyncStore } from "./store";
import type { ApplyConflict, ApplyResult } from "./types";

const ADDRESS = "sqlite:sync-store-test.db";
const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

let db: Database;

beforeEach(async () => {
  db = await freshDatabase(ADDRESS);
  await db.execute("DROP TRIGGER IF EXISTS refuse_payment_id");
  for (const table of ["_outbox", "_sync_state", "orders", "order_products", "payments", "customers", "pos_drafts"]) {
    await db.execute(`DELETE FROM ${table}`);
  }
});

let company: string | null | undefined = "co-a";
const open = () => SyncStore.open(() => company, ADDRESS);

async function queue(opId: string, entity: string, entityId: string, createdAt: number, extra: Record<string, SqlValue> = {}) {
  const row: Record<string, SqlValue> = {
    op_id: opId,
    entity,
    entity_id: entityId,
    op_type: "create",
    payload: JSON.stringify({ id: entityId }),
    created_at: createdAt,
    ...extra,
  };
  const columns = Object.keys(row);
  await db.execute(
    `INSERT INTO _outbox (${columns.join(", ")}) VALUES (${columns.map(() => "?").join(", ")})`,
    Object.values(row),
  );
}

async function addOrder(id: string, extra: { customer_id?: string | null; reference?: string; status?: string } = {}) {
  await db.execute(
    "INSERT INTO orders (id, company_id, shop_id, customer_id, reference, amount, created_at, updated_at, _sync_status) " +
      "VALUES (?, 'co-a', 'shop-1', ?, ?, 10, 1000, 1000, ?)",
    [id, extra.customer_id ?? null, extra.reference ?? `REF-${id}`, extra.status ?? "pending"],
  );
}

async function addLine(id: string, orderId: string) {
  await db.execute(
    "INSERT INTO order_products (id, order_id, product_id, variant_id, title, price, quantity, created_at) " +
      "VALUES (?, ?, 'p1', 'p1', 'Café', 2, 1, 1000)",
    [id, orderId],
  );
}

async function addPayment(id: string, orderId: string, status = "pending") {
  await db.execute(
    "INSERT INTO payments (id, order_id, company_id, shop_id, method, amount, created_at, updated_at, _sync_status) " +
      "VALUES (?, ?, 'co-a', 'shop-1', 'cash', 10, 1001, 1001, ?)",
    [id, orderId, status],
  );
}

async function addCustomer(id: string, status = "pending") {
  await db.execute(
    "INSERT INTO customers (id, company_id, name, created_at, _sync_status) VALUES (?, 'co-a', 'Awa Diop', 900, ?)",
    [id, status],
  );
}

async function addDraft(id: string, cart: unknown) {
  await db.execute(
    "INSERT INTO pos_drafts (id, company_id, shop_id, cart_json, saved_at) VALUES (?, 'co-a', 'shop-1', ?, 1)",
    [id, JSON.stringify(cart)],
  );
}

const outbox = () =>
  db.select<{ op_id: string; status: string; last_error: string | null }[]>(
    "SELECT op_id, status, last_error FROM _outbox ORDER BY created_at",
  );
const ids = async (query: string, values: SqlValue[] = []) =>
  (await db.select<{ id: string }[]>(query, values)).map((r) => r.id);

describe("companyKey and cursors", () => {
  beforeEach(() => {
    company = "co-a";
  });

  it.each<[string, string | null | undefined, string]>([
    ["a company id", "co-7", "co-7"],
    ["null", null, ""],
    ["undefined", undefined, ""],
  ])("companyKey reads the getter at each call: %s", async (_case, value, key) => {
    const store = await open();
    company = value;
    expect(store.companyKey()).toBe(key);
  });

  it("keeps one cursor per company and entity, read through the current company", async () => {
    const store = await open();
    expect(await store.getCursor("products")).toBeNull();

    await store.setCursor("products", "a-1");
    await store.setCursor("shops", "a-shops");
    company = "co-b";
    expect(await store.getCursor("products")).toBeNull();
    await store.setCursor("products", "b-1");
    company = null;
    await store.setCursor("products", "none-1");

    company = "co-a";
    expect(await store.getCursor("products")).toBe("a-1");
    expect(await store.getCursor("shops")).toBe("a-shops");
    company = "co-b";
    expect(await store.getCursor("products")).toBe("b-1");
    expect(
      await db.select("SELECT company_id, entity, cursor FROM _sync_state ORDER BY company_id, entity"),
    ).toEqual([
      { company_id: "", entity: "products", cursor: "none-1" },
      { company_id: "co-a", entity: "products", cursor: "a-1" },
      { company_id: "co-a", entity: "shops", cursor: "a-shops" },
      { company_id: "co-b", entity: "products", cursor: "b-1" },
    ]);
  });

  it("replaces a cursor in place and stores null as NULL", async () => {
    const store = await open();
    await store.setCursor("orders", "first");
    await store.setCursor("orders", "second");
    expect(await store.getCursor("orders")).toBe("second");

    await store.setCursor("orders", null);
    expect(await store.getCursor("orders")).toBeNull();
    expect(await db.select("SELECT cursor, typeof(cursor) AS kind FROM _sync_state")).toEqual([
      { cursor: null, kind: "null" },
    ]);
  });

  it("writes a page's rows and its cursor together, or neither when a row fails", async () => {
    const store = await open();
    const change = (id: string, name: string) => ({
      entity_id: id, op_type: "update", changed_at: 1000, snapshot: { id, name, company_id: "co-a" },
    });
    await store.applyPage("customers", [change("c1", "Awa"), change("c2", "Moussa")], "page-1");
    expect(await db.select("SELECT id, name FROM customers ORDER BY id")).toEqual([
      { id: "c1", name: "Awa" },
      { id: "c2", name: "Moussa" },
    ]);
    expect(await store.getCursor("customers")).toBe("page-1");

    // An empty page still moves the cursor.
    await store.applyPage("customers", [], "page-2");
    expect(await store.getCursor("customers")).toBe("page-2");

    await db.execute(
      "CREATE TRIGGER refuse_c4 BEFORE INSERT ON customers WHEN NEW.id = 'c4' BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
    try {
      await expect(store.applyPage("customers", [change("c3", "Fatou"), change("c4", "Ibra")], "page-3"))
        .rejects.toThrow("disque plein");
    } finally {
      await db.execute("DROP TRIGGER IF EXISTS refuse_c4");
    }
    expect(await db.select("SELECT id FROM customers ORDER BY id")).toEqual([{ id: "c1" }, { id: "c2" }]);
    expect(await store.getCursor("customers")).toBe("page-2");

    await expect(store.applyPage("no-such-entity", [change("x", "X")], "page-x")).rejects.toThrow("no sync handler");
    expect(await store.getCursor("no-such-entity")).toBeNull();
  });

  it("writes a page of several slices whole and in order, letting waiting tasks run while it builds", async () => {
    const store = await open();
    const count = PAGE_SLICE * 2 + 50;
    const changes = Array.from({ length: count }, (_, i) => ({
      entity_id: `c${i % (count - 1)}`, op_type: "update", changed_at: 1000 + i,
      snapshot: { id: `c${i % (count - 1)}`, name: `Client ${i}`, company_id: "co-a" },
    }));
    // A click arriving while the page is turned into statements: it must not wait for the whole page.
    const sent: boolean[] = [];
    let clicked = false;
    const target = store.db;
    const batch = target.executeBatch.bind(target);
    target.executeBatch = (statements) => {
      sent.push(clicked);
      return batch(statements);
    };
    try {
      const writing = store.applyPage("customers", changes, "page-big");
      const click = new MessageChannel();
      click.port1.onmessage = () => {
        clicked = true;
        click.port1.close();
      };
      click.port2.postMessage(null);
      await writing;
    } finally {
      target.executeBatch = batch;
    }
    expect(sent).toEqual([true]);
    expect(await db.select("SELECT COUNT(*) AS n FROM customers")).toEqual([{ n: count - 1 }]);
    // The last change of a repeated id wins, across slices.
    expect(await db.select("SELECT name FROM customers WHERE id = 'c0'")).toEqual([{ name: `Client ${count - 1}` }]);
    expect(await store.getCursor("customers")).toBe("page-big");
  });
});

describe("claimOutbox and pendingCount", () => {
  it("claims pending operations oldest first, up to the limit, without marking them", async () => {
    await queue("op-3", "payments", "pay-1", 3000);
    await queue("op-1", "customers", "cus-1", 1000, { payload: null });
    await queue("op-failed", "orders", "ord-0", 500, { status: "failed", last_error: "x" });
    await queue("op-2", "orders", "ord-1", 2000, {
      payload: JSON.stringify({ id: "ord-1", amount: 12.5, products: [{ product_id: "p" }] }),
      base_version: 7,
    });
    const store = await open();

    const claimed = await store.claimOutbox(2);
    expect(claimed).toEqual([
      { op_id: "op-1", entity: "customers", entity_id: "cus-1", op_type: "create", base_version: null },
      {
        op_id: "op-2",
        entity: "orders",
        entity_id: "ord-1",
        op_type: "create",
        base_version: 7,
        payload: { id: "ord-1", amount: 12.5, products: [{ product_id: "p" }] },
      },
    ]);
    expect("payload" in claimed[0]!).toBe(false);

    expect((await store.claimOutbox(50)).map((op) => op.op_id)).toEqual(["op-1", "op-2", "op-3"]);
    expect(await store.pendingCount()).toBe(3);
  });

  it.each([
    ["text that is not JSON", "{broken"],
    ["a JSON array", "[1,2]"],
    ["JSON null", "null"],
  ])("sends an operation whose payload is %s without payload instead of failing the claim", async (_c, payload) => {
    await queue("op-bad", "orders", "ord-1", 1000, { payload });
    await queue("op-good", "orders", "ord-2", 2000);
    const store = await open();
    const claimed = await store.claimOutbox(10);
    expect(claimed.map((op) => [op.op_id, op.payload])).toEqual([
      ["op-bad", undefined],
      ["op-good", { id: "ord-2" }],
    ]);
  });

  it("claims and counts only the signed-in company's operations; another's wait for its own session", async () => {
    const sale = (id: string, companyId: string) => ({ payload: JSON.stringify({ id, company_id: companyId, reference: id }) });
    await queue("a-1", "orders", "oa-1", 1000, sale("oa-1", "co-a"));
    await queue("b-1", "orders", "ob-1", 500, sale("ob-1", "co-b"));
    await queue("a-2", "payments", "pa-1", 1001, sale("pa-1", "co-a"));
    await queue("b-2", "payments", "pb-1", 501, sale("pb-1", "co-b"));
    company = "co-a";
    const store = await open();
    expect((await store.claimOutbox(50)).map((op) => op.op_id)).toEqual(["a-1", "a-2"]);
    expect(await store.outboxSummary()).toEqual({ pendingCount: 2, failedCount: 0, oldestPendingAt: 1000 });
    try {
      // The same store follows the session: the other company signed in again.
      company = "co-b";
      expect((await store.claimOutbox(50)).map((op) => op.op_id)).toEqual(["b-1", "b-2"]);
      expect(await store.outboxSummary()).toEqual({ pendingCount: 2, failedCount: 0, oldestPendingAt: 500 });
    } finally {
      company = "co-a";
    }
  });

  it("counts only pending rows", async () => {
    const store = await open();
    expect(await store.pendingCount()).toBe(0);
    await queue("a", "orders", "o1", 1);
    await queue("b", "orders", "o2", 2, { status: "failed", last_error: "Refusé" });
    await queue("c", "payments", "p1", 3);
    expect(await store.pendingCount()).toBe(2);
  });
});

describe("enqueueRecovered", () => {
  it("queues a pending create under a random UUID, dated as asked or now", async () => {
    const store = await open();
    const customer = (id: string, name: string) =>
      ({ id, company_id: "co-a", name, email: null, phone: null, type: "individual" }) as const;
    const dated = await store.enqueueRecovered("customers", "cus-8", customer("cus-8", "Aïcha"), 1234);
    const before = Date.now();
    const undated = await store.enqueueRecovered("customers", "cus-9", customer("cus-9", "Client"));
    const after = Date.now();

    expect(dated).toMatch(UUID_V4);
    expect(undated).toMatch(UUID_V4);
    expect(dated).not.toBe(undated);
    const rows = await db.select<Record<string, unknown>[]>(
      "SELECT op_id, entity, entity_id, op_type, base_version, payload, created_at, status, last_error FROM _outbox WHERE op_id = ?",
      [dated],
    );
    expect(rows).toEqual([
      {
        op_id: dated,
        entity: "customers",
        entity_id: "cus-8",
        op_type: "create",
        base_version: null,
        payload: '{"id":"cus-8","company_id":"co-a","name":"Aïcha","email":null,"phone":null,"type":"individual"}',
        created_at: 1234,
        status: "pending",
        last_error: null,
      },
    ]);
    const [{ created_at }] = (await db.select<{ created_at: number }[]>(
      "SELECT created_at FROM _outbox WHERE op_id = ?",
      [undated],
    )) as [{ created_at: number }];
    expect(created_at).toBeGreaterThanOrEqual(before);
    expect(created_at).toBeLessThanOrEqual(after);
  });
});

describe("applyChanges", () => {
  it("hands the page to the entity's handler", async () => {
    const store = await open();
    await store.applyChanges("customers", [
      { entity_id: "cus-pulled", op_type: "create", snapshot: { id: "cus-pulled", company_id: "co-a", name: "Ana" } },
    ]);
    expect(await db.select("SELECT id, name, _sync_status FROM customers")).toEqual([
      { id: "cus-pulled", name: "Ana", _sync_status: "synced" },
    ]);
  });

  it("refuses an entity without handler, naming it", async () => {
    const store = await open();
    await expect(store.applyChanges("payments", [{ entity_id: "x", op_type: "create", snapshot: { id: "x" } }])).rejects.toThrow(
      /payments/,
    );
  });
});

describe("resolveOutbox", () => {
  // Opened before the records are written, so that the repair on open does not queue them.
  let store: SyncStore;
  beforeEach(async () => {
    store = await open();
  });

  const applied = (opId: string, extra: Partial<ApplyResult> = {}): ApplyResult => ({
    op_id: opId,
    status: "applied",
    version: 42,
    ...extra,
  });

  it.each<[string, string | null | undefined]>([
    ["the same id", "ord-1"],
    ["a null id", null],
    ["no id", undefined],
    ["an empty id", ""],
  ])("an applied result with %s marks the record synced and renames nothing", async (_case, entityId) => {
    await addOrder("ord-1");
    await addLine("line-1", "ord-1");
    await addPayment("pay-1", "ord-1");
    await queue("op-1", "orders", "ord-1", 1000);

    await store.resolveOutbox([applied("op-1", { entity_id: entityId })], []);

    expect(await db.select("SELECT id, _sync_status, _server_updated_at FROM orders")).toEqual([
      { id: "ord-1", _sync_status: "synced", _server_updated_at: 42 },
    ]);
    expect(await ids("SELECT order_id AS id FROM order_products")).toEqual(["ord-1"]);
    expect(await ids("SELECT order_id AS id FROM payments")).toEqual(["ord-1"]);
    expect(await outbox()).toEqual([]);
  });

  it("moves an applied customer to the server id: its orders, every saved cart naming it, then the row", async () => {
    await addCustomer("cus-local");
    await addCustomer("cus-other", "synced");
    await addOrder("ord-1", { customer_id: "cus-local" });
    await addOrder("ord-2", { customer_id: "cus-other" });
    await addDraft("active:co-a:shop-1", { customer: { id: "cus-local", name: "Awa" }, items: [] });
    await addDraft("parked-1", { customerId: "cus-local", note: "again cus-local" });
    await addDraft("parked-2", { customerId: "cus-other" });
    await queue("op-c", "customers", "cus-local", 900);

    await store.resolveOutbox([applied("op-c", { entity_id: "cus_srv_1" })], []);

    expect(await db.select("SELECT id, _sync_status, _server_updated_at FROM customers ORDER BY id")).toEqual([
      { id: "cus-other", _sync_status: "synced", _server_updated_at: null },
      { id: "cus_srv_1", _sync_status: "synced", _server_updated_at: 42 },
    ]);
    expect(await db.select("SELECT id, customer_id FROM orders ORDER BY id")).toEqual([
      { id: "ord-1", customer_id: "cus_srv_1" },
      { id: "ord-2", customer_id: "cus-other" },
    ]);
    const drafts = await db.select<{ id: string; cart_json: string }[]>("SELECT id, cart_json FROM pos_drafts ORDER BY id");
    expect(drafts.map((d) => [d.id, JSON.parse(d.cart_json)])).toEqual([
      ["active:co-a:shop-1", { customer: { id: "cus_srv_1", name: "Awa" }, items: [] }],
      ["parked-1", { customerId: "cus_srv_1", note: "again cus_srv_1" }],
      ["parked-2", { customerId: "cus-other" }],
    ]);
    expect(await outbox()).toEqual([]);
  });

  it("moves an applied order's lines and payments to the server id and takes the server reference", async () => {
    await addOrder("ord-1", { reference: "T1-0001" });
    await addOrder("ord-2");
    await addLine("line-1", "ord-1");
    await addLine("line-2", "ord-1");
    await addLine("line-3", "ord-2");
    await addPayment("pay-1", "ord-1");
    await addPayment("pay-2", "ord-2");
    await queue("op-o", "orders", "ord-1", 1000);
    await queue("op-p", "payments", "pay-1", 1001);

    await store.resolveOutbox(
      [applied("op-o", { entity_id: "ord_srv_1", server_payload: { reference: "CMD-002001" } })],
      [],
    );

    expect(await db.select("SELECT id, reference, _sync_status FROM orders ORDER BY id")).toEqual([
      { id: "ord-2", reference: "REF-ord-2", _sync_status: "pending" },
      { id: "ord_srv_1", reference: "CMD-002001", _sync_status: "synced" },
    ]);
    expect(await db.select("SELECT id, order_id FROM order_products ORDER BY id")).toEqual([
      { id: "line-1", order_id: "ord_srv_1" },
      { id: "line-2", order_id: "ord_srv_1" },
      { id: "line-3", order_id: "ord-2" },
    ]);
    expect(await db.select("SELECT id, order_id FROM payments ORDER BY id")).toEqual([
      { id: "pay-1", order_id: "ord_srv_1" },
      { id: "pay-2", order_id: "ord-2" },
    ]);
    // The payment's own operation is untouched.
    expect(await outbox()).toEqual([{ op_id: "op-p", status: "pending", last_error: null }]);
  });

  it.each<[string, Record<string, unknown> | null | undefined, string]>([
    ["a text reference replaces the local one", { reference: "CMD-7" }, "CMD-7"],
    ["no server payload keeps it", undefined, "LOCAL-1"],
    ["a null server payload keeps it", null, "LOCAL-1"],
    ["a payload without reference keeps it", { id: "ord-1" }, "LOCAL-1"],
    ["a null reference keeps it", { reference: null }, "LOCAL-1"],
    ["a reference that is not text keeps it", { reference: 17 }, "LOCAL-1"],
  ])("order reference: %s", async (_case, serverPayload, reference) => {
    await addOrder("ord-1", { reference: "LOCAL-1" });
    await queue("op-1", "orders", "ord-1", 1000);
    await store.resolveOutbox([applied("op-1", { entity_id: "ord-1", server_payload: serverPayload })], []);
    expect(await db.select("SELECT reference FROM orders")).toEqual([{ reference }]);
  });

  it("renames an applied payment", async () => {
    await addOrder("ord-1", { status: "synced" });
    await addPayment("pay-1", "ord-1");
    await addPayment("pay-2", "ord-1");
    await queue("op-p", "payments", "pay-1", 1001);
    await store.resolveOutbox([applied("op-p", { entity_id: "pay_srv_1", version: 9 })], []);
    expect(await db.select("SELECT id, _sync_status, _server_updated_at FROM payments ORDER BY id")).toEqual([
      { id: "pay-2", _sync_status: "pending", _server_updated_at: null },
      { id: "pay_srv_1", _sync_status: "synced", _server_updated_at: 9 },
    ]);
  });

  it.each<[string, ApplyResult[], ApplyConflict[], string]>([
    ["a rejection keeps its error", [{ op_id: "op-1", status: "rejected", error: "POS shop not found for company." }], [], "POS shop not found for company."],
    ["a rejection without error keeps its status", [{ op_id: "op-1", status: "rejected" }], [], "rejected"],
    ["any other status without error keeps it", [{ op_id: "op-1", status: "skipped", error: null }], [], "skipped"],
    ["a conflict keeps its reason", [], [{ op_id: "op-1", reason: "Cet enregistrement existe déjà sur le serveur." }], "Cet enregistrement existe déjà sur le serveur."],
    ["a conflict without reason reads conflict", [], [{ op_id: "op-1", server_payload: { id: "x" } }], "conflict"],
  ])("%s: the operation fails and the record shows an error", async (_case, results, conflicts, lastError) => {
    await addOrder("ord-1", { reference: "LOCAL-1" });
    await queue("op-1", "orders", "ord-1", 1000);

    await store.resolveOutbox(results, conflicts);

    expect(await outbox()).toEqual([{ op_id: "op-1", status: "failed", last_error: lastError }]);
    expect(await db.select("SELECT id, reference, _sync_status FROM orders")).toEqual([
      { id: "ord-1", reference: "LOCAL-1", _sync_status: "error" },
    ]);
    expect(await store.pendingCount()).toBe(0);
  });

  it("handles results before conflicts, so a conflict's reason is the last word on an operation", async () => {
    await addCustomer("cus-1");
    await queue("op-1", "customers", "cus-1", 1000);
    await store.resolveOutbox(
      [{ op_id: "op-1", status: "rejected", error: "from the results" }],
      [{ op_id: "op-1", reason: "from the conflicts" }],
    );
    expect(await outbox()).toEqual([{ op_id: "op-1", status: "failed", last_error: "from the conflicts" }]);
  });

  it("changes nothing for an op id that is not in the outbox", async () => {
    await addCustomer("cus-1");
    await addOrder("ord-1", { customer_id: "cus-1" });
    await queue("op-1", "orders", "ord-1", 1000);
    const snapshot = async () => [
      await db.select("SELECT * FROM orders"),
      await db.select("SELECT * FROM customers"),
      await db.select("SELECT * FROM _outbox"),
    ];
    const before = await snapshot();

    await store.resolveOutbox(
      [applied("op-unknown", { entity_id: "ord_srv_1" }), { op_id: "op-gone", status: "rejected", error: "x" }],
      [{ op_id: "op-nope", reason: "y" }],
    );

    expect(await snapshot()).toEqual(before);
  });

  it("updates no record for an entity it does not track, but still settles the operation", async () => {
    await addOrder("ord-1");
    await queue("op-1", "products", "ord-1", 1000);
    await queue("op-2", "products", "ord-1", 1001);
    await store.resolveOutbox([applied("op-1", { entity_id: "other" }), { op_id: "op-2", status: "rejected" }], []);
    expect(await db.select("SELECT id, _sync_status FROM orders")).toEqual([{ id: "ord-1", _sync_status: "pending" }]);
    expect(await outbox()).toEqual([{ op_id: "op-2", status: "failed", last_error: "rejected" }]);
  });

  it("writes an answer without renames in one transaction, each operation by its first answer", async () => {
    await addOrder("ord-1");
    await addPayment("pay-1", "ord-1");
    await addCustomer("cus-1");
    await queue("op-o", "orders", "ord-1", 1000);
    await queue("op-p", "payments", "pay-1", 1001);
    await queue("op-c", "customers", "cus-1", 1002);
    const batches: number[] = [];
    const executeBatch = db.executeBatch.bind(db);
    const spy = vi.spyOn(Database.prototype, "executeBatch").mockImplementation(function (this: Database, statements) {
      batches.push(statements.length);
      return executeBatch.call(this, statements);
    });
    try {
      await store.resolveOutbox(
        [applied("op-o", { entity_id: "ord-1" }), applied("op-p"), applied("op-gone"), applied("op-o")],
        [{ op_id: "op-c", reason: "Version dépassée." }, { op_id: "op-p", reason: "second answer" }],
      );
    } finally {
      spy.mockRestore();
    }
    expect(batches).toHaveLength(1);
    expect(await db.select("SELECT _sync_status FROM orders")).toEqual([{ _sync_status: "synced" }]);
    expect(await db.select("SELECT _sync_status FROM payments")).toEqual([{ _sync_status: "synced" }]);
    expect(await db.select("SELECT _sync_status FROM customers")).toEqual([{ _sync_status: "error" }]);
    expect(await outbox()).toEqual([{ op_id: "op-c", status: "failed", last_error: "Version dépassée." }]);
  });

  it("stops at a failing statement: earlier entries stay resolved, the failing one is left whole", async () => {
    await addCustomer("cus-1");
    await addOrder("ord-1", { status: "synced" });
    await addPayment("pay-1", "ord-1");
    await addCustomer("cus-2");
    await queue("op-c1", "customers", "cus-1", 1000);
    await queue("op-p", "payments", "pay-1", 1001);
    await queue("op-c2", "customers", "cus-2", 1002);
    await db.execute(
      "CREATE TRIGGER refuse_payment_id BEFORE UPDATE OF id ON payments BEGIN SELECT RAISE(ABORT, 'id refused'); END",
    );

    await expect(
      store.resolveOutbox(
        [applied("op-c1", { entity_id: "cus_srv_1" }), applied("op-p", { entity_id: "pay_srv_1" }), applied("op-c2")],
        [],
      ),
    ).rejects.toThrow(/id refused/);

    expect(await db.select("SELECT id, _sync_status FROM customers ORDER BY id")).toEqual([
      { id: "cus-2", _sync_status: "pending" },
      { id: "cus_srv_1", _sync_status: "synced" },
    ]);
    // The payment's status update went back with the refused rename.
    expect(await db.select("SELECT id, _sync_status FROM payments")).toEqual([{ id: "pay-1", _sync_status: "pending" }]);
    expect((await outbox()).map((r) => [r.op_id, r.status])).toEqual([
      ["op-p", "pending"],
      ["op-c2", "pending"],
    ]);
  });

  describe("when a pull already stored the record under the server id", () => {
    it("moves a customer's references onto the pulled copy and drops the local duplicate", async () => {
      await addCustomer("cus-local");
      await addCustomer("cus_srv_1", "synced");
      await addOrder("ord-1", { customer_id: "cus-local" });
      await addDraft("parked-1", { customerId: "cus-local" });
      await queue("op-c", "customers", "cus-local", 900);
  
      await store.resolveOutbox([applied("op-c", { entity_id: "cus_srv_1" })], []);

      expect(await ids("SELECT id FROM customers")).toEqual(["cus_srv_1"]);
      expect(await db.select("SELECT customer_id FROM orders")).toEqual([{ customer_id: "cus_srv_1" }]);
      expect(await db.select("SELECT cart_json FROM pos_drafts")).toEqual([{ cart_json: '{"customerId":"cus_srv_1"}' }]);
      expect(await outbox()).toEqual([]);
    });

    it.each<[string, boolean, string[]]>([
      ["keeps the pulled lines when it has some", true, ["pulled-line"]],
      ["takes the local lines when it has none", false, ["line-1", "line-2"]],
    ])("an order %s, and its payments follow", async (_case, pulledLines, lines) => {
      await addOrder("ord-1");
      await addLine("line-1", "ord-1");
      await addLine("line-2", "ord-1");
      await addPayment("pay-1", "ord-1");
      await addOrder("ord_srv_1", { status: "synced", reference: "CMD-1" });
      if (pulledLines) await addLine("pulled-line", "ord_srv_1");
      await queue("op-o", "orders", "ord-1", 1000);
  
      await store.resolveOutbox([applied("op-o", { entity_id: "ord_srv_1" })], []);

      expect(await db.select("SELECT id, reference FROM orders")).toEqual([{ id: "ord_srv_1", reference: "CMD-1" }]);
      expect(await ids("SELECT id FROM order_products WHERE order_id = ? ORDER BY id", ["ord_srv_1"])).toEqual(lines);
      expect(await db.select("SELECT COUNT(*) AS n FROM order_products")).toEqual([{ n: lines.length }]);
      expect(await db.select("SELECT id, order_id FROM payments")).toEqual([{ id: "pay-1", order_id: "ord_srv_1" }]);
      expect(await outbox()).toEqual([]);
    });

    it("drops a local payment duplicate", async () => {
      await addOrder("ord-1", { status: "synced" });
      await addPayment("pay-1", "ord-1");
      await addPayment("pay_srv_1", "ord-1", "synced");
      await queue("op-p", "payments", "pay-1", 1001);
        await store.resolveOutbox([applied("op-p", { entity_id: "pay_srv_1" })], []);
      expect(await db.select("SELECT id, _sync_status FROM payments")).toEqual([{ id: "pay_srv_1", _sync_status: "synced" }]);
      expect(await outbox()).toEqual([]);
    });
  });
});

describe("open", () => {
  it("re-queues early refusals and rebuilds lost operations before handing out the store", async () => {
    await addOrder("ord-lost", { status: "pending" });
    await addPayment("pay-refused", "ord-lost", "error");
    await queue("op-refused", "payments", "pay-refused", 1001, {
      status: "failed",
      last_error: "POS order not found for payment.",
    });

    const store = await open();

    const claimed = await store.claimOutbox(10);
    expect(claimed.map((op) => [op.entity, op.entity_id])).toEqual([
      ["orders", "ord-lost"],
      ["payments", "pay-refused"],
    ]);
    expect(claimed.map((op) => op.op_id)).not.toContain("op-refused");
    expect(await db.select("SELECT _sync_status FROM payments")).toEqual([{ _sync_status: "pending" }]);
  });
});
