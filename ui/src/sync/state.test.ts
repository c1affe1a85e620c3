import { describe, expect, it } from "vitest";
import { createSyncState, firstPullPending, INITIAL_SYNC_STATE, type SyncState } from "./state";

describe("SyncState", () => {
  it("starts idle, never synced, nothing pending, no error", () => {
    expect(createSyncState().getState()).toEqual({
      status: "idle",
      lastSyncAt: null,
      pendingCount: 0,
      lastError: null,
      failedCount: 0,
      oldestPendingAt: null,
      lastPushAt: null,
      firstPull: false,
    });
  });

  it("a subscriber reads the current record, then is called with every merged record", () => {
    const state = createSyncState();
    state.setState({ pendingCount: 2 });
    const seen: SyncState[] = [state.getState()];
    state.subscribe((s) => seen.push(s));
    state.setState({ status: "syncing" });
    state.setState({ status: "error", lastError: "boom" });
    expect(seen).toEqual([
      { ...INITIAL_SYNC_STATE, pendingCount: 2 },
      { ...INITIAL_SYNC_STATE, status: "syncing", pendingCount: 2 },
      { ...INITIAL_SYNC_STATE, status: "error", pendingCount: 2, lastError: "boom" },
    ]);
    expect(state.getState()).toBe(seen[2]);
  });

  it("setState makes a new record and leaves the earlier ones as they were", () => {
    const state = createSyncState();
    const before = state.getState();
    state.setState({ status: "offline" });
    expect(before.status).toBe("idle");
    expect(state.getState()).not.toBe(before);
  });

  it("the returned function removes only its own subscription, even when called twice", () => {
    const state = createSyncState();
    const calls: string[] = [];
    const first = state.subscribe((s) => calls.push(`first ${s.status}`));
    state.subscribe((s) => calls.push(`second ${s.status}`));
    first();
    first();
    state.setState({ status: "syncing" });
    expect(calls).toEqual(["second syncing"]);
  });

  it("a listener may unsubscribe itself while being called without others missing the record", () => {
    const state = createSyncState();
    const seen: string[] = [state.getState().status];
    const stop = state.subscribe((s) => {
      if (s.status === "syncing") stop();
    });
    state.subscribe((s) => seen.push(s.status));
    state.setState({ status: "syncing" });
    state.setState({ status: "idle" });
    expect(seen).toEqual(["idle", "syncing", "idle"]);
  });
});

describe("firstPullPending", () => {
  const at = (fields: Partial<SyncState>): SyncState => ({ ...INITIAL_SYNC_STATE, ...fields });
  it.each<[string, SyncState | null, boolean, boolean]>([
    ["no engine expected (signed out, no company)", null, false, false],
    ["the engine is being made", null, true, true],
    ["made, its cursors not looked at yet", at({}), true, true],
    ["a company's first pull under way", at({ status: "syncing", firstPull: true }), true, true],
    ["a restarted till's first tick under way", at({ status: "syncing" }), true, false],
    ["first tick done", at({ lastSyncAt: 1 }), true, false],
    ["a later tick", at({ status: "syncing", lastSyncAt: 1 }), true, false],
    ["first tick ended offline", at({ status: "offline" }), true, false],
    ["first tick failed", at({ status: "error", lastError: "x" }), true, false],
    ["first tick refused the session", at({ status: "unauthorized" }), true, false],
  ])("%s", (_case, state, expected, pending) => {
    expect(firstPullPending(state, expected)).toBe(pending);
  });
});
