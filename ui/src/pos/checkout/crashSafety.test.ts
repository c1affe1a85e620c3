// A sale stored by a host that dies at each step, then pushed to a server whose answers get lost:
// the sale is whole or absent after the restart, reaches the server once, and its counter value
// is never handed out twice. Real host routers (killed at their test crash points) and a real
// platform simulator; only the network is cut by hand.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { openDatabaseForBoot, setTransport, type Database } from "../../bridge";
import { UNREACHABLE_PREFIX } from "../../bridge/http";
import { SyncEngine } from "../../sync/engine";
import { freshDatabase, rows } from "../../sync/handlers/test-support";
import { SyncStore } from "../../sync/store";
import { syncBaseUrl, SyncTransport } from "../../sync/transport";
import type { OutboxOperation } from "../../sync/types";
import { bridgeHome, type BridgeHome, type CrashPoint } from "../../test/bridgeHome";
import { DEMO_COMPANY_ID, startSim, SYNC_APPLY_PATH } from "../../test/sim";
import { cartWith, line } from "../cart/test-support";
import { ulid } from "../ids";
import { syncBadge } from "../history/display";
import { listOrders } from "../history/orders";
import { chainFault, journalRows } from "../journal/test-support";
import { createSale, type SaleDeps, type SaleInput } from "./createSale";
import { account, tender } from "./test-support";

const T = 1_760_000_000_000;
const zeros = (count: number) => new Uint8Array(count);
// Ids are fixed by the time and a zero random source, so a sale whose call died can be found.
const deps = (time: number): SaleDeps => ({ now: () => time, random: zeros, deviceCode: () => "K7QM" });
const ORDER_ID = ulid(T, zeros);
const PAYMENT_IDS = [ulid(T + 1, zeros), ulid(T + 2, zeros)];

// The simulator's demo shop and accounts: the server refuses a sale naming others.
const SHOP = "shop_akwa";
const cashAkwa = account({ id: "tra_caisse_akwa", companyId: DEMO_COMPANY_ID, shopId: SHOP, label: "Caisse Akwa" });
const orangeMoney = account({
  id: "tra_orange_money",
  companyId: DEMO_COMPANY_ID,
  label: "Orange Money",
  type: "mobile_money",
});
const ARACHIDE = { productId: "prd_huile-arachide", variantId: "var_huile-arachide_1", title: "Huile d'arachide 1 L", price: 1800, stock: 25 };
const PALME = { productId: "prd_huile-palme", variantId: "var_huile-palme_1", title: "Huile de palme rouge 1 L", price: 1500, stock: 60 };
/** The company's sales on this device before the one under test. */
const EARLIER_SALES = 7;
const reference = (n: number) => `#POS_K7QM_${n}`;
const numberOf = (ref: unknown) => Number(/_(\d+)$/.exec(String(ref))?.[1]);

/** 2 × 1 800 + 1 500 = 5 100, paid 3 000 cash and 2 100 by mobile money. */
function saleInput(): SaleInput {
  const item = ({ stock, ...p }: typeof ARACHIDE, quantity: number) =>
    line({ ...p, id: p.variantId, companyId: DEMO_COMPANY_ID, followStock: true, stockQuantity: stock, quantity });
  const pay = (acc: typeof cashAkwa, amount: number) =>
    tender({
      treasuryAccountId: acc.id,
      treasuryAccountLabel: acc.label,
      method: acc.type,
      methodLabel: acc.label,
      amount,
      amountReceived: amount,
    });
  return {
    companyId: DEMO_COMPANY_ID,
    cart: cartWith([item(ARACHIDE, 2), item(PALME, 1)], { shopId: SHOP }),
    totals: { subtotal: 5100, discountTotal: 0, taxTotal: 0, total: 5100 },
    tenders: [pay(cashAkwa, 3000), pay(orangeMoney, 2100)],
    currencyCode: "XAF",
    discounts: [],
    taxes: [],
  };
}

async function seed(db: Database): Promise<void> {
  await db.executeBatch([
    { query: "INSERT INTO companies (id, name, currency_code) VALUES (?, 'Akwa Distribution', 'XAF')", values: [DEMO_COMPANY_ID] },
    { query: "INSERT INTO shops (id, company_id, name, currency_code) VALUES (?, ?, 'Boutique Akwa', 'XAF')", values: [SHOP, DEMO_COMPANY_ID] },
    ...[ARACHIDE, PALME].flatMap((p) => [
      {
        query: "INSERT INTO products (id, shop_id, title, price, currency) VALUES (?, ?, ?, ?, 'XAF')",
        values: [p.productId, SHOP, p.title, p.price],
      },
      {
        query:
          "INSERT INTO product_variants (id, product_id, company_id, title, price, follow_stock, stock_quantity) " +
          "VALUES (?, ?, ?, ?, ?, 1, ?)",
        values: [p.variantId, p.productId, DEMO_COMPANY_ID, p.title, p.price, p.stock],
      },
    ]),
    ...[cashAkwa, orangeMoney].map((a) => ({
      query: "INSERT INTO treasury_accounts (id, company_id, shop_id, label, type, currency_code) VALUES (?, ?, ?, ?, ?, 'XAF')",
      values: [a.id, a.companyId, a.shopId, a.label, a.type],
    })),
    // Not spelt "INSERT INTO pos_counters": that text is the crash point of the counter's own write.
    {
      query: "INSERT OR REPLACE INTO pos_counters (company_id, current_value) VALUES (?, ?)",
      values: [DEMO_COMPANY_ID, EARLIER_SALES],
    },
  ]);
}

/** Everything of the sale that the database holds, and the stock it touched. */
async function localSale(db: Database) {
  return {
    orders: await rows(db, "SELECT id, reference, amount, _sync_status FROM orders"),
    lines: await rows(db, "SELECT order_id, variant_id, quantity FROM order_products ORDER BY variant_id"),
    payments: await rows(db, "SELECT id, order_id, amount, _sync_status FROM payments ORDER BY id"),
    outbox: await rows(db, "SELECT entity, entity_id, status FROM _outbox ORDER BY created_at"),
    stock: await rows(db, "SELECT id, stock_quantity FROM product_variants ORDER BY id"),
  };
}

function wholeSale(syncStatus: "pending" | "synced", counter: number) {
  return {
    orders: [{ id: ORDER_ID, reference: reference(counter), amount: 5100, _sync_status: syncStatus }],
    lines: [
      { order_id: ORDER_ID, variant_id: ARACHIDE.variantId, quantity: 2 },
      { order_id: ORDER_ID, variant_id: PALME.variantId, quantity: 1 },
    ],
    payments: [
      { id: PAYMENT_IDS[0], order_id: ORDER_ID, amount: 3000, _sync_status: syncStatus },
      { id: PAYMENT_IDS[1], order_id: ORDER_ID, amount: 2100, _sync_status: syncStatus },
    ],
    // Pushed operations leave the outbox.
    outbox:
      syncStatus === "synced"
        ? []
        : [
            { entity: "orders", entity_id: ORDER_ID, status: "pending" },
            { entity: "payments", entity_id: PAYMENT_IDS[0], status: "pending" },
            { entity: "payments", entity_id: PAYMENT_IDS[1], status: "pending" },
          ],
    stock: [
      { id: ARACHIDE.variantId, stock_quantity: ARACHIDE.stock - 2 },
      { id: PALME.variantId, stock_quantity: PALME.stock - 1 },
    ],
  };
}

const NO_SALE = {
  orders: [],
  lines: [],
  payments: [],
  outbox: [],
  stock: [
    { id: ARACHIDE.variantId, stock_quantity: ARACHIDE.stock },
    { id: PALME.variantId, stock_quantity: PALME.stock },
  ],
};

let sim: Awaited<ReturnType<typeof startSim>>;
let token: string;

beforeAll(async () => {
  sim = await startSim();
}, 60_000);
afterAll(() => sim?.stop());

beforeEach(async () => {
  await sim.reset();
  token = (await sim.issueToken()).accessToken;
});
afterEach(() => setTransport(null));

/** Push only: the pull would bring the server's copies back over what is checked locally. */
function engine(store: SyncStore, platform: { url: string; token: string } = { url: sim.url, token }): SyncEngine {
  const transport = new SyncTransport({
    baseUrl: syncBaseUrl(platform.url),
    getToken: () => platform.token,
    getCompanyId: () => DEMO_COMPANY_ID,
    deviceId: "crash-safety-device",
  });
  return new SyncEngine({ transport, store, entities: [], isOnline: () => true });
}

/** The sale as the server holds it: its order with its lines, and its payments. */
async function serverSale() {
  const orders = (await sim.records(DEMO_COMPANY_ID, "orders")).filter((o) => o.id === ORDER_ID);
  const payments = (await sim.records(DEMO_COMPANY_ID, "payments")).filter((p) => p.order_id === ORDER_ID);
  return {
    orders: orders.map((o) => ({
      reference: o.reference,
      amount: o.amount,
      lines: (o.products as { variant_id: unknown; quantity: unknown }[]).map((l) => [l.variant_id, l.quantity]),
    })),
    payments: payments.map((p) => [p.id, p.amount]).sort(),
  };
}

const SERVER_WHOLE_SALE = {
  orders: [
    {
      reference: reference(EARLIER_SALES + 1),
      amount: 5100,
      lines: [
        [ARACHIDE.variantId, 2],
        [PALME.variantId, 1],
      ],
    },
  ],
  payments: [
    [PAYMENT_IDS[0], 3000],
    [PAYMENT_IDS[1], 2100],
  ],
};

const entityIds = (ops: unknown[]) => (ops as OutboxOperation[]).map((op) => op.entity_id);

interface Cut {
  name: string;
  crash: CrashPoint;
  /** Whether the counter's new value was committed before the host died. */
  counterTaken: boolean;
  saleStored: boolean;
}

describe("a host killed while a sale is stored", () => {
  const homes: BridgeHome[] = [];
  afterEach(async () => {
    await Promise.all(homes.splice(0).map((home) => home.dispose()));
  });

  it.each<Cut>([
    {
      name: "before the counter is taken",
      crash: { match: "INSERT INTO pos_counters", when: "before" },
      counterTaken: false,
      saleStored: false,
    },
    {
      name: "between the counter and the sale",
      crash: { match: "INSERT INTO orders", when: "before" },
      counterTaken: true,
      saleStored: false,
    },
    {
      name: "halfway through the sale's transaction",
      crash: { match: "INSERT INTO orders", when: "during" },
      counterTaken: true,
      saleStored: false,
    },
    {
      name: "after the sale's commit, its answer unsent",
      crash: { match: "INSERT INTO orders", when: "after" },
      counterTaken: true,
      saleStored: true,
    },
  ])(
    "$name: after a restart the sale is whole or absent, pushed at most once, its number never reused",
    async ({ crash, counterTaken, saleStored }) => {
      const home = bridgeHome();
      homes.push(home);

      const dying = await home.start(crash);
      setTransport(dying.transport);
      let db = await openDatabaseForBoot();
      await seed(db);
      await expect(createSale(db, saleInput(), deps(T))).rejects.toMatchObject({ code: "unavailable", message: expect.stringContaining(UNREACHABLE_PREFIX) });
      // Killed at its crash point, not by anything else.
      expect(await dying.ended).toBe("SIGKILL");

      setTransport((await home.start()).transport);
      db = await openDatabaseForBoot();
      const counter = EARLIER_SALES + (counterTaken ? 1 : 0);
      expect(await rows(db, "SELECT current_value FROM pos_counters")).toEqual([{ current_value: counter }]);
      expect(await localSale(db)).toEqual(saleStored ? wholeSale("pending", counter) : NO_SALE);
      // The sale's journal records went with it, or none did.
      expect(await journalOf(db)).toEqual(saleStored ? SALE_RECORDS(ORDER_ID, reference(counter)) : []);
      const queued = await rows(db, "SELECT op_id FROM _outbox ORDER BY created_at");

      // Opening the store runs the recovery step; a whole sale needs none, an absent one gets none.
      const store = await SyncStore.open(() => DEMO_COMPANY_ID);
      expect(await rows(db, "SELECT op_id FROM _outbox ORDER BY created_at")).toEqual(queued);
      const sync = engine(store);
      await sync.tick();
      expect(sync.state.getState()).toMatchObject({ status: "idle", pendingCount: 0, lastError: null });

      const received = await sim.received();
      expect(entityIds(received.orders)).toEqual(saleStored ? [ORDER_ID] : []);
      expect(entityIds(received.payments)).toEqual(saleStored ? PAYMENT_IDS : []);
      expect(received.op_ids).toEqual(Object.fromEntries(queued.map((op) => [op.op_id, 1])));
      expect(await serverSale()).toEqual(saleStored ? SERVER_WHOLE_SALE : { orders: [], payments: [] });
      expect(await localSale(db)).toEqual(saleStored ? wholeSale("synced", counter) : NO_SALE);

      const next = await createSale(db, saleInput(), deps(T + 1000));
      expect(numberOf(next.reference)).toBe(counter + 1);
      const numbers = (await rows(db, "SELECT reference FROM orders")).map((o) => numberOf(o.reference));
      expect(new Set(numbers).size).toBe(numbers.length);
      const chain = await journalRows(db, DEMO_COMPANY_ID, "K7QM");
      expect(chainFault(chain)).toBeNull();
      expect(chain.map((r) => r.kind)).toEqual([...(saleStored ? SALE_KINDS : []), ...SALE_KINDS]);
    },
    90_000,
  );

  it("sales with a kill at each step in turn: the journal holds exactly the stored sales, numbered without gap, each linked", async () => {
    const home = bridgeHome();
    homes.push(home);
    const cuts: (CrashPoint | undefined)[] = [
      undefined,
      { match: "INSERT INTO pos_counters", when: "before" },
      { match: "INSERT INTO orders", when: "during" },
      undefined,
      { match: "INSERT INTO orders", when: "after" },
      { match: "INSERT INTO orders", when: "before" },
      { match: "INSERT INTO fiscal_journal", when: "during" },
      undefined,
    ];
    let db: Database | null = null;
    for (const [i, crash] of cuts.entries()) {
      const server = await home.start(crash);
      setTransport(server.transport);
      db = await openDatabaseForBoot();
      if (i === 0) await seed(db);
      const stored = createSale(db, saleInput(), deps(T + i * 1000));
      if (crash) {
        await expect(stored).rejects.toMatchObject({ code: "unavailable" });
        expect(await server.ended).toBe("SIGKILL");
      } else {
        await stored;
        await server.kill();
      }
    }
    setTransport((await home.start()).transport);
    db = await openDatabaseForBoot();

    const orders = await rows(db, "SELECT id, reference, amount, created_at FROM orders ORDER BY created_at");
    // The plain sales and the one killed after its commit.
    expect(orders).toHaveLength(4);
    const chain = await journalRows(db, DEMO_COMPANY_ID, "K7QM");
    expect(chainFault(chain)).toBeNull();
    expect(chain.map((r) => r.kind)).toEqual(orders.flatMap(() => SALE_KINDS));
    const sales = chain.filter((r) => r.kind === "sale").map((r) => JSON.parse(r.body) as Record<string, unknown>);
    expect(sales.map((b) => ({ id: b.order_id, reference: b.reference, amount: b.total, created_at: b.at }))).toEqual(orders);
  }, 120_000);
});

const SALE_KINDS = ["sale", "payment", "payment"];

/** The sale's records as the journal holds them: what each names, in their order. */
function SALE_RECORDS(orderId: string, ref: string) {
  return [
    { seq: 1, kind: "sale", order_id: orderId, reference: ref, total: 5100, payments: [3000, 2100] },
    { seq: 2, kind: "payment", order_id: orderId, amount: 3000 },
    { seq: 3, kind: "payment", order_id: orderId, amount: 2100 },
  ];
}

async function journalOf(db: Database) {
  return (await journalRows(db, DEMO_COMPANY_ID, "K7QM")).map((r) => {
    const body = JSON.parse(r.body) as { order_id: string; reference?: string; total?: number; amount?: number; payments?: { amount: number }[] };
    return r.kind === "sale"
      ? { seq: r.seq, kind: r.kind, order_id: body.order_id, reference: body.reference, total: body.total, payments: body.payments?.map((p) => p.amount) }
      : { seq: r.seq, kind: r.kind, order_id: body.order_id, amount: body.amount };
  });
}


interface Loss {
  name: string;
  /** The simulator's partial fault: it handles and answers only the first `fault` operations. */
  fault?: number;
  /** The simulator's lost fault: it applies every operation but answers only the first `lost`. */
  lost?: number;
  /** What the server holds after the first push: the order, and how many payments. */
  heldAfterFirst: { order: boolean; payments: number };
  /** Whether the order's operation went twice (its answer lost). */
  orderReplayed: boolean;
}

describe("push answers lost on the way back", () => {
  const ADDRESS = "sqlite:crash-safety-test.db";
  let db: Database;
  let consoleError: ReturnType<typeof vi.spyOn>;

  beforeEach(async () => {
    db = await freshDatabase(ADDRESS);
    for (const table of ["payments", "_outbox", "pos_counters", "_sync_state", "_local_identity"]) {
      await db.execute(`DELETE FROM ${table}`);
    }
    await seed(db);
    consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => consoleError.mockRestore());

  it.each<Loss>([
    {
      name: "a push the server received but neither applied nor answered",
      fault: 0,
      heldAfterFirst: { order: false, payments: 0 },
      orderReplayed: true,
    },
    {
      name: "a push the server applied and answered for the order only",
      fault: 1,
      heldAfterFirst: { order: true, payments: 0 },
      orderReplayed: false,
    },
    {
      name: "a push the server applied whole, its answer lost on the way back",
      lost: 0,
      heldAfterFirst: { order: true, payments: 2 },
      orderReplayed: true,
    },
    {
      name: "a push the server applied whole, the payments' answers lost on the way back",
      lost: 1,
      heldAfterFirst: { order: true, payments: 2 },
      orderReplayed: false,
    },
  ])(
    "$name: the replays carry the same operations and the server holds the sale once",
    async ({ fault, lost, heldAfterFirst, orderReplayed }) => {
      const sale = await createSale(db, saleInput(), deps(T));
      expect(sale.id).toBe(ORDER_ID);
      const ops = await rows(db, "SELECT op_id, entity FROM _outbox ORDER BY created_at");
      expect(ops.map((op) => op.entity)).toEqual(["orders", "payments", "payments"]);

      if (fault !== undefined) await sim.addFault({ path: SYNC_APPLY_PATH, kind: "partial", count: fault });
      if (lost !== undefined) await sim.addFault({ path: SYNC_APPLY_PATH, kind: "lost", count: lost });
      const store = await SyncStore.open(() => DEMO_COMPANY_ID, ADDRESS);
      const sync = engine(store);
      await sync.tick();
      const held = await serverSale();
      expect({ order: held.orders.length === 1, payments: held.payments.length }).toEqual(heldAfterFirst);
      expect(await store.pendingCount()).toBe(orderReplayed ? 3 : 2);

      // A guard against an outbox that never empties, not a count under test.
      for (let tick = 0; tick < 5 && (await store.pendingCount()) > 0; tick++) await sync.tick();

      expect(sync.state.getState()).toMatchObject({ status: "idle", pendingCount: 0, lastError: null });
      expect(await rows(db, "SELECT op_id FROM _outbox")).toEqual([]);
      expect(await serverSale()).toEqual(SERVER_WHOLE_SALE);
      const received = await sim.received();
      expect(entityIds(received.orders)).toEqual([ORDER_ID]);
      expect(entityIds(received.payments)).toEqual(PAYMENT_IDS);
      // Only the sale's own operation ids ever arrived: every replay was the same operation.
      expect(received.op_ids).toEqual({
        [String(ops[0]!.op_id)]: orderReplayed ? 2 : 1,
        [String(ops[1]!.op_id)]: 2,
        [String(ops[2]!.op_id)]: 2,
      });
      expect(await localSale(db)).toEqual(wholeSale("synced", EARLIER_SALES + 1));
    },
    60_000,
  );
});

// The platform must map the device's ids still named by queued payloads once it renamed a record.
// One that does not refuses the payment; the till keeps it, failed and in sight, never lost.
describe("a platform that renames records but not the ids still queued", () => {
  const ADDRESS = "sqlite:platform-contract-test.db";
  let renaming: Awaited<ReturnType<typeof startSim>>;
  beforeAll(async () => {
    renaming = await startSim(["--server-ids"]);
  }, 60_000);
  afterAll(() => renaming?.stop());

  it("keeps the refused payments, marked failed with the platform's text, and the sale shows it", async () => {
    const db = await freshDatabase(ADDRESS);
    for (const table of ["payments", "_outbox", "pos_counters", "_sync_state", "_local_identity"]) {
      await db.execute(`DELETE FROM ${table}`);
    }
    await seed(db);
    await renaming.setIdTranslation(false);
    const platform = { url: renaming.url, token: (await renaming.issueToken()).accessToken };
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    try {
      await createSale(db, saleInput(), deps(T));
      const store = await SyncStore.open(() => DEMO_COMPANY_ID, ADDRESS);
      await engine(store, platform).tick();
    } finally {
      consoleError.mockRestore();
    }

    const [order] = await rows(db, "SELECT id, _sync_status FROM orders");
    expect(order).toMatchObject({ _sync_status: "synced" });
    expect(order!.id).not.toBe(ORDER_ID);
    expect(await rows(db, "SELECT id, order_id, _sync_status FROM payments ORDER BY id")).toEqual(
      PAYMENT_IDS.map((id) => ({ id, order_id: order!.id, _sync_status: "error" })),
    );
    expect(await rows(db, "SELECT entity, status, last_error FROM _outbox ORDER BY created_at")).toEqual(
      PAYMENT_IDS.map(() => ({ entity: "payments", status: "failed", last_error: "POS order not found for payment." })),
    );
    const [summary] = await listOrders(db, DEMO_COMPANY_ID, "");
    expect(syncBadge(summary!.syncStatus)).toBe("Erreur d'envoi");
    expect(summary!.payments.map((p) => p.amount)).toEqual([3000, 2100]);
  }, 60_000);
});
