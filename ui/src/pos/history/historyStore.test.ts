// The history dialog's store: when it reads the orders again, that older answers never win and
// what closing forgets. Orders come from a real database unless the test needs to order answers.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Database } from "../../bridge";
import { ordersHandler } from "../../sync/handlers/orders";
import { freshDatabase, upsertOf } from "../../sync/handlers/test-support";
import { createSyncState } from "../../sync/state";
import { HISTORY_FAILED, HISTORY_SEARCH_PAUSE_MS } from "./display";
import { createHistoryStore, type HistoryStore } from "./historyStore";
import { listOrders } from "./orders";
import { orderSummary } from "./test-support";
import type { OrderSummary } from "./types";

const T = 1_700_000_000_000;
let db: Database;

beforeEach(async () => {
  db = await freshDatabase("sqlite:pos-history-store-test.db");
  await ordersHandler.applyChanges(db, [
    upsertOf("w1", { id: "w1", company_id: "co1", shop_id: "s1", reference: "WEB-1", customer_name: "Awa", created_at: T }),
    upsertOf("w2", { id: "w2", company_id: "co1", shop_id: "s1", reference: "WEB-2", customer_name: "Jean", created_at: T + 1 }),
    upsertOf("x1", { id: "x1", company_id: "co2", shop_id: "s9", reference: "AUTRE", created_at: T }),
  ]);
  // Only the pause is faked: the database calls keep their real timers.
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
});

afterEach(() => {
  vi.useRealTimers();
});

/** The real query, with the search texts it was asked for. */
function recordingList() {
  const searches: string[] = [];
  const list: typeof listOrders = (database, companyId, search, limit) => {
    searches.push(search);
    return listOrders(database, companyId, search, limit);
  };
  return { searches, list };
}

/** Resolves once no load is under way. */
function loaded(store: HistoryStore): Promise<void> {
  if (!store.getState().loading) return Promise.resolve();
  return new Promise((resolve) => {
    const stop = store.subscribe((s) => {
      if (!s.loading) {
        stop();
        resolve();
      }
    });
  });
}

const references = (store: HistoryStore) => store.getState().orders.map((o) => o.reference);

describe("history loading", () => {
  it("loads the company's orders as soon as it opens", async () => {
    const { searches, list } = recordingList();
    const store = createHistoryStore({ db, list });
    store.getState().open("co1");
    expect(store.getState()).toMatchObject({ isOpen: true, loading: true });
    await loaded(store);
    expect(searches).toEqual([""]);
    expect(references(store)).toEqual(["WEB-2", "WEB-1"]);
    expect(store.getState()).toMatchObject({ loading: false, error: null, ordersSearch: "" });
  });

  it("reads again once, with the last text, after the search stops changing", async () => {
    const { searches, list } = recordingList();
    const store = createHistoryStore({ db, list });
    store.getState().open("co1");
    await loaded(store);

    store.getState().setSearch("a");
    vi.advanceTimersByTime(HISTORY_SEARCH_PAUSE_MS - 1);
    store.getState().setSearch("awa");
    vi.advanceTimersByTime(HISTORY_SEARCH_PAUSE_MS - 1);
    expect(searches).toEqual([""]);
    expect(store.getState()).toMatchObject({ search: "awa", ordersSearch: "" });

    vi.advanceTimersByTime(1);
    await loaded(store);
    expect(searches).toEqual(["", "awa"]);
    expect(references(store)).toEqual(["WEB-1"]);
    expect(store.getState().ordersSearch).toBe("awa");
  });

  it("reads again when a sync ends, only while open", async () => {
    const sync = createSyncState();
    const { searches, list } = recordingList();
    const store = createHistoryStore({ db, list, sync });
    store.getState().open("co1");
    await loaded(store);

    sync.setState({ status: "syncing" });
    expect(searches).toHaveLength(1);
    sync.setState({ status: "idle", lastSyncAt: T + 10 });
    await loaded(store);
    expect(searches).toHaveLength(2);

    store.getState().close();
    sync.setState({ lastSyncAt: T + 20 });
    expect(searches).toHaveLength(2);
  });

  it("never lets an older answer replace a newer one", async () => {
    const answers: ((orders: OrderSummary[]) => void)[] = [];
    const list: typeof listOrders = () => new Promise((resolve) => answers.push(resolve));
    const store = createHistoryStore({ db, list });
    store.getState().open("co1");
    store.getState().setSearch("awa");
    vi.advanceTimersByTime(HISTORY_SEARCH_PAUSE_MS);
    expect(answers).toHaveLength(2);

    answers[1]?.([orderSummary({ reference: "NOUVELLE" })]);
    await loaded(store);
    answers[0]?.([orderSummary({ reference: "ANCIENNE" })]);
    await new Promise((resolve) => setImmediate(resolve));
    expect(references(store)).toEqual(["NOUVELLE"]);
    expect(store.getState().ordersSearch).toBe("awa");
  });

  it("shows the failure, then recovers at the next reading", async () => {
    let fail = true;
    const list: typeof listOrders = (...args) => (fail ? Promise.reject(new Error("database is locked")) : listOrders(...args));
    const store = createHistoryStore({ db, list });
    store.getState().open("co1");
    await loaded(store);
    expect(store.getState()).toMatchObject({ error: HISTORY_FAILED, orders: [], loading: false });

    fail = false;
    await store.getState().reload();
    expect(store.getState().error).toBeNull();
    expect(references(store)).toEqual(["WEB-2", "WEB-1"]);
  });
});

describe("opening and closing", () => {
  it("closing clears the search, collapses the order and drops the pending reading", async () => {
    const { searches, list } = recordingList();
    const store = createHistoryStore({ db, list });
    store.getState().open("co1");
    await loaded(store);
    store.getState().toggleOrder("w1");
    expect(store.getState().expandedId).toBe("w1");
    store.getState().setSearch("awa");

    store.getState().close();
    vi.advanceTimersByTime(10 * HISTORY_SEARCH_PAUSE_MS);
    expect(searches).toEqual([""]);
    expect(store.getState()).toMatchObject({ isOpen: false, search: "", expandedId: null, loading: false });
  });

  it("drops an answer that arrives after closing", async () => {
    let answer: (orders: OrderSummary[]) => void = () => undefined;
    const store = createHistoryStore({ db, list: () => new Promise((resolve) => (answer = resolve)) });
    store.getState().open("co1");
    store.getState().close();
    answer([orderSummary()]);
    await new Promise((resolve) => setImmediate(resolve));
    expect(store.getState().orders).toEqual([]);
  });

  it("toggles the opened order", () => {
    const store = createHistoryStore({ db });
    store.getState().toggleOrder("w1");
    store.getState().toggleOrder("w2");
    expect(store.getState().expandedId).toBe("w2");
    store.getState().toggleOrder("w2");
    expect(store.getState().expandedId).toBeNull();
  });

  it("does not show another company's orders while the new ones load", async () => {
    const store = createHistoryStore({ db });
    store.getState().open("co1");
    await loaded(store);
    store.getState().close();
    store.getState().open("co2");
    expect(store.getState().orders).toEqual([]);
    await loaded(store);
    expect(references(store)).toEqual(["AUTRE"]);
  });
});
