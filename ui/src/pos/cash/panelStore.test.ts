// The panel's state machine: when it asks the platform, and which answers it keeps. The
// platform's answers are scripted here to order them; CashPanel.test.tsx runs the real one.
import { describe, expect, it } from "vitest";
import { UNREACHABLE_MESSAGE, type CashSession } from "./cash";
import { cashPanelPhase, createCashPanelStore } from "./panelStore";
import { ACTIVE_SESSION_PATH, fetchActiveSession, fetchDenominations, type AdminRequest } from "./requests";

const SESSION: CashSession = { id: "crs_1", opened_at: null, treasury_account: { label: "Caisse" }, balance_expected: 1000 };

/** An admin API whose answers the test releases one by one, in any order. */
function scriptedApi() {
  const pending: { path: string; resolve(body: unknown): void; reject(e: unknown): void }[] = [];
  const request: AdminRequest = (path) => new Promise((resolve, reject) => pending.push({ path, resolve, reject }));
  return { request, pending };
}

const flush = () => new Promise((done) => setImmediate(done));

describe("when the panel asks", () => {
  it.each<[string, [boolean, boolean][], number]>([
    ["hidden, whatever the network", [[false, true], [false, false], [false, true]], 0],
    ["offline, then shown", [[true, false]], 0],
    ["shown online", [[true, true]], 1],
    ["shown online, then the same conditions again", [[true, true], [true, true]], 1],
    ["shown offline, then online", [[true, false], [true, true]], 1],
    ["online, offline and online again", [[true, true], [true, false], [true, true]], 2],
    ["shown, hidden and shown again", [[true, true], [false, true], [true, true]], 2],
    ["online while hidden, then shown", [[false, false], [false, true], [true, true]], 1],
  ])("%s: %d request(s)", (_case, steps, requests) => {
    const api = scriptedApi();
    const store = createCashPanelStore(api.request);
    for (const [visible, online] of steps) store.getState().update(visible, online);
    expect(api.pending.map((p) => p.path)).toEqual(Array(requests).fill(ACTIVE_SESSION_PATH));
  });
});

describe("which answers it keeps", () => {
  it("checking, then open or closed from the answer; a failure says why until asked again, and is logged", async () => {
    const api = scriptedApi();
    const logged: string[] = [];
    const store = createCashPanelStore(api.request, (level, text) => logged.push(`${level} ${text}`));
    expect(cashPanelPhase(store.getState())).toBe("hidden");
    store.getState().update(true, true);
    expect(cashPanelPhase(store.getState())).toBe("checking");
    api.pending[0]!.resolve({ data: [SESSION, { ...SESSION, id: "crs_2" }] });
    await flush();
    expect(cashPanelPhase(store.getState())).toBe("open");
    expect(store.getState().session?.id).toBe("crs_1");

    store.getState().update(true, false);
    expect(cashPanelPhase(store.getState())).toBe("offline");
    store.getState().update(true, true);
    api.pending[1]!.reject(new TypeError("Load failed"));
    await flush();
    expect(cashPanelPhase(store.getState())).toBe("unavailable");
    expect(store.getState()).toMatchObject({ session: null, failure: UNREACHABLE_MESSAGE });
    expect(logged).toEqual(["4 [cash] active session request failed: Load failed"]);
    void store.getState().recheck();
    expect(cashPanelPhase(store.getState())).toBe("checking");
    api.pending[2]!.resolve({ data: [] });
    await flush();
    expect(cashPanelPhase(store.getState())).toBe("closed");
  });

  it("an answer overtaken by a newer request, or arriving after going offline, is dropped", async () => {
    const api = scriptedApi();
    const store = createCashPanelStore(api.request);
    store.getState().update(true, true);
    store.getState().update(true, false);
    api.pending[0]!.resolve({ data: [SESSION] });
    await flush();
    expect(cashPanelPhase(store.getState())).toBe("offline");

    store.getState().update(true, true);
    void store.getState().closed();
    api.pending[2]!.resolve({ data: [] });
    api.pending[1]!.resolve({ data: [SESSION] });
    await flush();
    expect(cashPanelPhase(store.getState())).toBe("closed");
  });

  it("an opening shows its session at once; one without a session asks again", async () => {
    const api = scriptedApi();
    const store = createCashPanelStore(api.request);
    store.getState().update(true, true);
    api.pending[0]!.resolve({ data: [] });
    await flush();
    expect(cashPanelPhase(store.getState())).toBe("closed");
    store.getState().opened(SESSION);
    expect(cashPanelPhase(store.getState())).toBe("open");
    expect(api.pending).toHaveLength(1);
    store.getState().opened(null);
    expect(api.pending).toHaveLength(2);
    expect(cashPanelPhase(store.getState())).toBe("checking");
  });
});

describe("answers read leniently", () => {
  it.each<[string, unknown, CashSession | null]>([
    ["an empty list", { data: [] }, null],
    ["no list", {}, null],
    ["an empty body", null, null],
    ["a first entry without id", { data: [{ opened_at: "x" }] }, null],
    [
      "an expected balance as text, an account without label",
      { data: [{ id: 7, opened_at: "2026-12-15T08:05:00Z", treasury_account: {}, balance_expected: "25000.5" }] },
      { id: "7", opened_at: "2026-12-15T08:05:00Z", treasury_account: { label: null }, balance_expected: 25000.5 },
    ],
    [
      "no expected balance",
      { data: [{ id: "s", balance_expected: null }] },
      { id: "s", opened_at: null, treasury_account: null, balance_expected: null },
    ],
  ])("active session: %s", async (_case, body, session) => {
    expect(await fetchActiveSession(async () => body)).toEqual(session);
  });

  it("denominations: the currency in upper case, unusable entries skipped, the order kept", async () => {
    const asked: unknown[] = [];
    const list = await fetchDenominations("xaf", async (path, options) => {
      asked.push([path, options]);
      return {
        data: [
          { id: "b", value: 1000 },
          { id: "x" },
          { value: 5 },
          { id: "a", value: "500", label: " Pièce de 500 " },
          { id: "c", value: 500, label: "" },
          { id: "d", value: 500, label: 7 },
        ],
      };
    });
    expect(asked).toEqual([["/admin/cash-denominations", { params: { currency_code: "XAF" } }]]);
    expect(list).toEqual([
      { id: "b", value: 1000 },
      { id: "a", value: 500, label: "Pièce de 500" },
      { id: "c", value: 500 },
      { id: "d", value: 500 },
    ]);
  });
});
