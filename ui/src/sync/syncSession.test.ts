// @vitest-environment jsdom
// The engine's life cycle around the auth store, with real engines kept offline (no requests).
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { authStore, type AuthUser } from "../auth/store";
import { SyncEngine } from "./engine";
import { companyName } from "./companyNames";
import { createSyncSession, ENGINE_START_FAILED, type SyncSession } from "./syncSession";

const user = (company: string | null): AuthUser => ({ name: "Awa", company: company ? { id: company } : null });

function offlineEngine(): SyncEngine {
  const unused = () => {
    throw new Error("no request while offline");
  };
  return new SyncEngine({
    transport: { pull: unused, push: unused },
    store: { claimOutbox: unused, resolveOutbox: unused, getCursor: unused, applyPage: unused, outboxSummary: unused },
    entities: [],
    isOnline: () => false,
  });
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

let session: SyncSession | undefined;
beforeEach(() => authStore.setState({ status: "unknown", user: null, error: null }));
afterEach(() => {
  session?.dispose();
  session = undefined;
  vi.restoreAllMocks();
});

describe("sync session", () => {
  it("starts one engine for a signed-in company and stops it at sign-out", async () => {
    const engine = offlineEngine();
    const start = vi.spyOn(engine, "start");
    const stop = vi.spyOn(engine, "stop");
    const factory = vi.fn(async (_companyId: string, _getCompanyId: () => string | null) => engine);
    session = createSyncSession(authStore, factory);
    expect(factory).not.toHaveBeenCalled();
    expect(session.state.getState()).toBeNull();

    authStore.getState().setAuthenticated(user("cmp_a"));
    authStore.getState().setAuthenticated({ ...user("cmp_a"), name: "Awa B." }); // same company: no new engine
    await settle();
    expect(factory).toHaveBeenCalledTimes(1);
    expect(factory.mock.calls[0]![0]).toBe("cmp_a");
    expect(start).toHaveBeenCalledTimes(1);
    // The first tick ran at once and, offline, only said so.
    expect(session.state.getState()).toMatchObject({ status: "offline" });

    // The getter follows the store at each use.
    const getCompanyId = factory.mock.calls[0]![1];
    expect(getCompanyId()).toBe("cmp_a");

    const changes = vi.fn();
    session.state.subscribe(changes);
    authStore.getState().setAnonymous();
    expect(stop).toHaveBeenCalled();
    expect(session.state.getState()).toBeNull();
    expect(changes).toHaveBeenCalled();
    expect(getCompanyId()).toBeNull();
    await expect(session.syncNow()).resolves.toBeUndefined();
  });

  it("shows the engine's own records, from the one it held before starting", async () => {
    const engine = offlineEngine();
    vi.spyOn(engine, "start").mockReturnValue(() => {});
    engine.state.setState({ pendingCount: 4 });
    const held = engine.state.getState();
    authStore.getState().setAuthenticated(user("cmp_a"));
    session = createSyncSession(authStore, async () => engine);
    await settle();
    expect(session.state.getState()).toBe(held);
    engine.state.setState({ status: "syncing" });
    expect(session.state.getState()).toBe(engine.state.getState());
  });

  it("replaces the engine when the company changes", async () => {
    const first = offlineEngine();
    const second = offlineEngine();
    const stopFirst = vi.spyOn(first, "stop");
    const factory = vi.fn().mockResolvedValueOnce(first).mockResolvedValueOnce(second);
    authStore.getState().setAuthenticated(user("cmp_a"));
    session = createSyncSession(authStore, factory);
    await settle();
    authStore.getState().setAuthenticated(user("cmp_b"));
    await settle();
    expect(factory.mock.calls.map((c) => c[0])).toEqual(["cmp_a", "cmp_b"]);
    expect(stopFirst).toHaveBeenCalled();
    const syncNow = vi.spyOn(second, "syncNow");
    await session.syncNow();
    expect(syncNow).toHaveBeenCalledTimes(1);
  });

  it("drops unstarted an engine whose creation ends after sign-out", async () => {
    const pending = deferred<SyncEngine>();
    const engine = offlineEngine();
    const start = vi.spyOn(engine, "start");
    authStore.getState().setAuthenticated(user("cmp_a"));
    session = createSyncSession(authStore, () => pending.promise);
    authStore.getState().setAnonymous();
    pending.resolve(engine);
    await settle();
    expect(start).not.toHaveBeenCalled();
    expect(session.state.getState()).toBeNull();
  });

  it("runs no engine without a company, and logs a failed creation", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const failure = new Error("database is locked");
    const factory = vi.fn().mockRejectedValue(failure);
    authStore.getState().setAuthenticated(user(null));
    session = createSyncSession(authStore, factory);
    expect(factory).not.toHaveBeenCalled();

    authStore.getState().setAuthenticated(user("cmp_a"));
    await settle();
    expect(error).toHaveBeenCalledWith(ENGINE_START_FAILED, failure);
    expect(session.state.getState()).toBeNull();
    await expect(session.syncNow()).resolves.toBeUndefined();
  });

  it("shows the running engine's first-pull progress, and none once the engine goes", async () => {
    const engine = offlineEngine();
    session = createSyncSession(authStore, async () => engine);
    authStore.getState().setAuthenticated(user("cmp_a"));
    await settle();
    engine.progress.setState({ entity: "products", items: 500 }, true);
    expect(session.progress.getState()).toEqual({ entity: "products", items: 500 });
    authStore.getState().setAnonymous();
    expect(session.progress.getState()).toBeNull();
    // A stopped engine no longer reaches the screens.
    engine.progress.setState({ entity: "orders", items: 900 }, true);
    expect(session.progress.getState()).toBeNull();
  });

  it("tells its push followers what each engine's pushes did, across a company change, and remembers the names", async () => {
    const engines = [onlineEngine(), onlineEngine()];
    const factory = vi.fn(async () => engines[factory.mock.calls.length - 1]!);
    session = createSyncSession(authStore, factory);
    const seen: number[] = [];
    session.onPush((report) => seen.push(report.refused.length));
    authStore.getState().setAuthenticated({ name: "Awa", company: { id: "cmp_a", name: "Boutique Awa" } });
    await settle();
    await engines[0]!.tick();
    authStore.getState().setAuthenticated({ name: "Awa", company: { id: "cmp_b", name: "Centre" } });
    await settle();
    await engines[0]!.tick(); // stopped: no longer followed
    await engines[1]!.tick();
    expect(seen).toEqual([1, 1]);
    expect(companyName("cmp_a")).toBe("Boutique Awa");
    expect(companyName("cmp_b")).toBe("Centre");
  });
});

// An engine whose one pending operation is refused at every tick.
function onlineEngine(): SyncEngine {
  const op = { op_id: "op-1", entity: "orders", entity_id: "o1", op_type: "create", base_version: null };
  let claimed = false;
  const engine = new SyncEngine({
    transport: {
      push: async () => ({ results: [{ op_id: "op-1", status: "rejected", error: "Refusé." }] }),
      pull: async () => ({ changes: {}, next_cursor: null, has_more: false }),
    },
    store: {
      claimOutbox: async () => (claimed ? [] : ((claimed = true), [op])),
      resolveOutbox: async () => {},
      getCursor: async () => null,
      applyPage: async () => {},
      // Read at the end of each tick: the next one is refused again.
      outboxSummary: async () => ((claimed = false), { pendingCount: 0, failedCount: 1, oldestPendingAt: null }),
    },
    entities: [],
    isOnline: () => true,
    log: () => {},
  });
  vi.spyOn(engine, "start").mockReturnValue(() => {});
  return engine;
}
