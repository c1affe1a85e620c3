// A sale at a till whose storage fails under it: the disk full, or the database held by another
// program past the busy wait. The sale is refused with the host's code and French text, the cart
// stays, nothing of the sale is written; once the storage is back, the same cart is sold whole.
// Real host routers of the test's own (its disk fault switch), and a real process holding the lock.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { openDatabaseForBoot, setTransport, type Database, type HostErrorCode } from "../../bridge";
import { productsHandler } from "../../sync/handlers/products";
import { shopsHandler } from "../../sync/handlers/simple";
import { rows, upsertOf } from "../../sync/handlers/test-support";
import { bridgeHome, holdWriteLock, type BridgeHome, type BridgeServer } from "../../test/bridgeHome";
import { memoryStorage } from "../../test/memoryStorage";
import { DATABASE_IN_USE_TEXT as IN_USE, DISK_FULL_TEXT as DISK_FULL } from "../../test/storageTexts";
import { loadActiveCart } from "../cart/drafts";
import { createPosStore, type PosStore } from "../posStore";


const COMPANY = "co1";
const SHOP = "shop_a";
const STOCK = 5;
const context = { companyName: "Boutique Akwa", cashier: "Awa", syncNow: () => {} };
const cash = (amount: number) => ({
  treasuryAccountId: "acc_cash", treasuryAccountLabel: "Caisse", method: "cash", methodLabel: "Caisse",
  amount, amountReceived: amount, changeAmount: 0, printReceipt: false,
});
const numberOf = (ref: unknown) => Number(/_(\d+)$/.exec(String(ref))?.[1]);

Object.defineProperty(globalThis, "localStorage", { value: memoryStorage(), configurable: true });

let home: BridgeHome;
let server: BridgeServer;
let db: Database;
let stores: PosStore[] = [];

async function seed(): Promise<void> {
  await shopsHandler.applyChanges(db, [
    upsertOf(SHOP, { id: SHOP, company_id: COMPANY, name: "Akwa", currency_code: "XAF", currency_name: "FCFA" }),
  ]);
  await productsHandler.applyChanges(db, [
    upsertOf("p_soap", {
      id: "p_soap", company_id: COMPANY, shop_ids: [SHOP], title: "Savon noir", price: 400, is_active: true,
      variants: [{ id: "v_soap", title: "Default Title", price: 400, barcode: "2000000000039", follow_stock: 1, stock_quantity: STOCK }],
    }),
  ]);
}

/** A store at the till with two soaps in its cart, the cart already stored. */
async function tillWithCart(database: Database = db): Promise<PosStore> {
  const store = createPosStore({ db: database, afterPaint: () => {} });
  stores.push(store);
  await store.getState().start(COMPANY, "usr1");
  await store.getState().handleScannedCode("2000000000039");
  await store.getState().handleScannedCode("2000000000039");
  await store.getState().flushCartSave();
  expect(store.getState().cart.items.map((l) => [l.id, l.quantity])).toEqual([["v_soap", 2]]);
  return store;
}

/** Everything a sale writes, and the stock and counter it moves. */
async function stored() {
  return {
    orders: await rows(db, "SELECT reference, amount FROM orders"),
    lines: await rows(db, "SELECT variant_id, quantity FROM order_products"),
    payments: await rows(db, "SELECT amount FROM payments"),
    outbox: await rows(db, "SELECT entity FROM _outbox ORDER BY created_at"),
    stock: await rows(db, "SELECT stock_quantity FROM product_variants WHERE id = 'v_soap'"),
    counter: await rows(db, "SELECT current_value FROM pos_counters"),
  };
}

const nothingSold = (counter: number) => ({
  orders: [], lines: [], payments: [], outbox: [],
  stock: [{ stock_quantity: STOCK }],
  counter: counter === 0 ? [] : [{ current_value: counter }],
});

/** The refused sale: false, the host's code and text, the same cart on screen and in the database. */
async function expectRefused(store: PosStore, code: HostErrorCode, text: string): Promise<void> {
  const before = store.getState().cart;
  expect(await store.getState().completeSale([cash(800)], context)).toBe(false);
  expect(store.getState().message).toEqual({ text, tone: "error", code });
  expect(store.getState().cart).toEqual(before);
  expect((await loadActiveCart(db, COMPANY, SHOP))?.items.map((l) => [l.id, l.quantity])).toEqual([["v_soap", 2]]);
}

/** The same cart sold once the storage is back: the whole sale, numbered `number`. */
async function expectSoldWhole(store: PosStore, number: number): Promise<void> {
  expect(await store.getState().completeSale([cash(800)], context)).toBe(true);
  expect(store.getState().cart.items).toEqual([]);
  const sale = await stored();
  expect(sale).toMatchObject({
    orders: [{ amount: 800 }],
    lines: [{ variant_id: "v_soap", quantity: 2 }],
    payments: [{ amount: 800 }],
    outbox: [{ entity: "orders" }, { entity: "payments" }],
    stock: [{ stock_quantity: STOCK - 2 }],
    counter: [{ current_value: number }],
  });
  expect(numberOf(sale.orders[0]!.reference)).toBe(number);
  expect((await loadActiveCart(db, COMPANY, SHOP))?.items).toEqual([]);
}

beforeEach(async () => {
  home = bridgeHome();
  server = await home.start();
  setTransport(server.transport);
  // As the application opens it: write-ahead log, five seconds' wait on a lock.
  db = await openDatabaseForBoot();
  await seed();
  vi.spyOn(console, "error").mockImplementation(() => {});
}, 60_000);

afterEach(async () => {
  stores.forEach((s) => s.getState().dispose());
  stores = [];
  vi.restoreAllMocks();
  setTransport(null);
  await home.dispose();
});

describe("a full disk", () => {
  it("refuses the sale in French, keeps the cart and writes nothing; once space is back the same cart is sold", async () => {
    const store = await tillWithCart();
    await server.setDiskFull(true);
    await expectRefused(store, "storage_full", DISK_FULL);
    expect(await stored()).toEqual(nothingSold(0));

    await server.setDiskFull(false);
    await expectSoldWhole(store, 1);
  }, 30_000);

  it("filling between the counter and the sale's batch: the number taken is never handed out again", async () => {
    // The disk fills the moment the first counter value is committed.
    let fill = true;
    const filling = Object.create(db) as Database;
    filling.execute = async (query, values) => {
      const result = await db.execute(query, values);
      if (fill && query.includes("INTO pos_counters")) {
        fill = false;
        await server.setDiskFull(true);
      }
      return result;
    };
    const store = await tillWithCart(filling);
    await expectRefused(store, "storage_full", DISK_FULL);
    expect(await stored()).toEqual(nothingSold(1));

    await server.setDiskFull(false);
    await expectSoldWhole(store, 2);
  }, 30_000);
});

describe("a database held by another program", () => {
  it("past the busy wait refuses the sale in French, keeps the cart and writes nothing; once released the sale stores", async () => {
    const store = await tillWithCart();
    // Longer than the host's five-second wait, with room to spare for a slow machine.
    const { released } = await holdWriteLock(home.databaseFile(), 12_000);
    await expectRefused(store, "busy", IN_USE);
    expect(await stored()).toEqual(nothingSold(0));

    await released;
    await expectSoldWhole(store, 1);
  }, 60_000);
});
