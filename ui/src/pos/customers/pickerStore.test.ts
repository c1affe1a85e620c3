// The picker's online search: when the server is asked, what is kept of its answer, and that
// failures and stale answers change nothing. The admin request is injected; the database is real.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AdminRequestOptions } from "../../admin/client";
import type { Database } from "../../bridge";
import { freshDatabase, rows } from "../../sync/handlers/test-support";
import type { PosCustomer } from "../cart/types";
import { ONLINE_SEARCH_PAUSE_MS } from "./customers";
import { createCustomerPickerStore, type CustomerPickerStore } from "./pickerStore";

const T = 1_700_000_000_000;
let db: Database;

beforeEach(async () => {
  db = await freshDatabase("sqlite:pos-customers-picker-test.db");
  // Only the pause is faked: the database calls keep their real timers.
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
});

afterEach(() => {
  vi.useRealTimers();
});

interface Call {
  text: unknown;
  resolve(body: unknown): void;
  reject(error: unknown): void;
}

function picker(online = true) {
  const calls: Call[] = [];
  const reported: PosCustomer[][] = [];
  const request = (_path: string, options?: AdminRequestOptions) =>
    new Promise<unknown>((resolve, reject) => {
      calls.push({ text: options?.params?.["filter[search]"], resolve, reject });
    });
  const store = createCustomerPickerStore({
    db,
    companyId: () => "co1",
    onFound: (found) => reported.push(found),
    online: () => online,
    request,
    now: () => T,
  });
  store.getState().open();
  return { store, calls, reported };
}

/** Resolves once no search is under way any more. */
function idle(store: CustomerPickerStore): Promise<void> {
  if (!store.getState().busy) return Promise.resolve();
  return new Promise((resolve) => {
    const stop = store.subscribe((s) => {
      if (!s.busy) {
        stop();
        resolve();
      }
    });
  });
}

const answer = (...people: { id: string; first_name?: string }[]) => ({ data: people });

describe("online customer search", () => {
  it.each<[string, string, boolean]>([
    ["a one-letter text", "a", true],
    ["a one-letter text between spaces", "  a ", true],
    ["any text while offline", "marie", false],
  ])("never asks the server for %s", (_case, text, online) => {
    const { store, calls } = picker(online);
    store.getState().setText(text);
    vi.advanceTimersByTime(10 * ONLINE_SEARCH_PAUSE_MS);
    expect(calls).toHaveLength(0);
    expect(store.getState()).toMatchObject({ text, busy: false });
  });

  it("asks once for the last text after the pause, keeps the answer locally, then reports it", async () => {
    const { store, calls, reported } = picker();
    store.getState().setText("aw");
    vi.advanceTimersByTime(ONLINE_SEARCH_PAUSE_MS - 1);
    store.getState().setText(" awa ");
    vi.advanceTimersByTime(ONLINE_SEARCH_PAUSE_MS - 1);
    expect(calls).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(calls.map((c) => c.text)).toEqual(["awa"]);
    expect(store.getState().busy).toBe(true);

    calls[0]?.resolve(answer({ id: "7", first_name: "Awa" }));
    await idle(store);
    expect(reported).toEqual([[expect.objectContaining({ id: "7", name: "Awa" })]]);
    expect(await rows(db, "SELECT id, company_id, name, _sync_status FROM customers")).toEqual([
      { id: "7", company_id: "co1", name: "Awa", _sync_status: "synced" },
    ]);
  });

  it.each<[string, (call: Call) => void]>([
    ["a failure", (call) => call.reject(new Error("Non authentifié"))],
    ["an empty answer", (call) => call.resolve(answer())],
  ])("keeps and reports nothing after %s", async (_case, settle) => {
    const { store, calls, reported } = picker();
    store.getState().setText("awa");
    vi.advanceTimersByTime(ONLINE_SEARCH_PAUSE_MS);
    settle(calls[0] as Call);
    await idle(store);
    expect(reported).toEqual([]);
    expect(await rows(db, "SELECT id FROM customers")).toEqual([]);
  });

  it("a failed search says so until the text changes; an answered one, even empty, does not", async () => {
    const { store, calls } = picker();
    store.getState().setText("awa");
    vi.advanceTimersByTime(ONLINE_SEARCH_PAUSE_MS);
    calls[0]?.reject(new TypeError("Load failed"));
    await idle(store);
    expect(store.getState().searchFailed).toBe(true);
    store.getState().setText("awa d");
    expect(store.getState().searchFailed).toBe(false);
    vi.advanceTimersByTime(ONLINE_SEARCH_PAUSE_MS);
    calls[1]?.resolve(answer());
    await idle(store);
    expect(store.getState().searchFailed).toBe(false);
  });

  it("drops the answer to an older text", async () => {
    const { store, calls, reported } = picker();
    store.getState().setText("aw");
    vi.advanceTimersByTime(ONLINE_SEARCH_PAUSE_MS);
    store.getState().setText("awa");
    vi.advanceTimersByTime(ONLINE_SEARCH_PAUSE_MS);
    expect(calls.map((c) => c.text)).toEqual(["aw", "awa"]);

    calls[0]?.resolve(answer({ id: "old" }));
    calls[1]?.resolve(answer({ id: "new" }));
    await idle(store);
    expect(reported.map((found) => found.map((c) => c.id))).toEqual([["new"]]);
    expect(await rows(db, "SELECT id FROM customers")).toEqual([{ id: "new" }]);
  });

  it("closing clears the text and drops the waiting search", () => {
    const { store, calls } = picker();
    store.getState().setText("awa");
    store.getState().close();
    vi.advanceTimersByTime(10 * ONLINE_SEARCH_PAUSE_MS);
    expect(calls).toHaveLength(0);
    expect(store.getState()).toMatchObject({ isOpen: false, text: "", busy: false });
  });
});
