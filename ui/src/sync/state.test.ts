import { describe, expect, it } from "vitest";
import { createSyncState, type SyncState } from "./state";

describe("SyncState", () => {
  it("starts idle, never synced, nothing pending, no error", () => {
    expect(createSyncState().get()).toEqual({ status: "idle", lastSyncAt: null, pendingCount: 0, lastError: null });
  });

  it("subscribe calls at once with the current record, then with every patched record", () => {
    const state = createSyncState();
    state.patch({ pendingCount: 2 });
    const seen: SyncState[] = [];
    state.subscribe((s) => seen.push(s));
    state.patch({ status: "syncing" });
    state.patch({ status: "error", lastError: "boom" });
    expect(seen).toEqual([
      { status: "idle", lastSyncAt: null, pendingCount: 2, lastError: null },
      { status: "syncing", lastSyncAt: null, pendingCount: 2, lastError: null },
      { status: "error", lastSyncAt: null, pendingCount: 2, lastError: "boom" },
    ]);
    expect(state.get()).toBe(seen[2]);
  });

  it("patch makes a new record and leaves the earlier ones as they were", () => {
    const state = createSyncState();
    const before = state.get();
    state.patch({ status: "offline" });
    expect(before.status).toBe("idle");
    expect(state.get()).not.toBe(before);
  });

  it("the returned function removes only its own subscription, even for one function subscribed twice", () => {
    const state = createSyncState();
    const calls: string[] = [];
    const listener = (s: SyncState) => calls.push(s.status);
    const first = state.subscribe(listener);
    state.subscribe(listener);
    calls.length = 0;
    first();
    first();
    state.patch({ status: "syncing" });
    expect(calls).toEqual(["syncing"]);
  });

  it("a listener may unsubscribe itself while being called without others missing the record", () => {
    const state = createSyncState();
    const seen: string[] = [];
    const stop = state.subscribe((s) => {
      if (s.status === "syncing") stop();
    });
    state.subscribe((s) => seen.push(s.status));
    state.patch({ status: "syncing" });
    state.patch({ status: "idle" });
    expect(seen).toEqual(["idle", "syncing", "idle"]);
  });
});
