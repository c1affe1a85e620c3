// The sync engine with the real sync store (real SQLite through the host router) and the real
// transport, against a platform simulator of this file's own with injected faults.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { Database } from "../bridge";
import { DEMO_COMPANY_ID, startSim, SYNC_APPLY_PATH, SYNC_CHANGES_PATH } from "../test/sim";
import { SyncEngine, type SyncEngineOptions } from "./engine";
import { entityHandlerRegistry } from "./handlers";
import { freshDatabase } from "./handlers/test-support";
import { INITIAL_SYNC_STATE, type SyncProgress, type SyncState } from "./state";
import { syncStatusView } from "./statusView";
import { SyncStore } from "./store";
import { syncBaseUrl, SyncTransport, type FetchLike } from "./transport";

const ADDRESS = "sqlite:sync-engine-test.db";
const NOW = 1_750_000_000_000;

let sim: Awaited<ReturnType<typeof startSim>>;
let db: Database;
let store: SyncStore;
let token: string;
let sent: string[];
// Per test: a stand-in answer for some requests (a server the simulator cannot imitate).
let answer: ((url: string) => Response | undefined | Promise<Response | undefined>) | undefined;
let online: boolean;
let consoleError: ReturnType<typeof vi.spyOn>;
// What the engine wrote to the host's log, as "level message".
let logged: string[];

beforeAll(async () => {
  sim = await startSim();
});
afterAll(() => sim?.stop());

beforeEach(async () => {
  await sim.reset();
  token = (await sim.issueToken()).accessToken;
  db = await freshDatabase(ADDRESS);
  // As the application's own file: write-ahead log, so that the many cursor writes stay cheap.
  await db.execute("PRAGMA journal_mode=WAL;");
  for (const table of ["_outbox", "_sync_state", "_local_identity"]) await db.execute(`DELETE FROM ${table}`);
  store = await SyncStore.open(() => DEMO_COMPANY_ID, ADDRESS);
  sent = [];
  answer = undefined;
  online = true;
  logged = [];
  consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  consoleError.mockRestore();
});

// The webview's fetch, each request's method and address kept in order.
const recordingFetch: FetchLike = async (input, init) => {
  sent.push(`${init?.method ?? "GET"} ${input.replace(sim.url, "")}`);
  return (await answer?.(input)) ?? fetch(input, init);
};

function transport(getToken: () => Promise<string | null> | string | null = () => token) {
  return new SyncTransport({
    baseUrl: syncBaseUrl(sim.url),
    getToken,
    getCompanyId: () => DEMO_COMPANY_ID,
    deviceId: "engine-test-device",
    fetch: recordingFetch,
  });
}

function engine(options: Partial<SyncEngineOptions> = {}) {
  return new SyncEngine({
    transport: transport(),
    store,
    entities: entityHandlerRegistry.entities,
    isOnline: () => online,
    now: () => NOW,
    log: (level, message) => logged.push(`${level} ${message}`),
    ...options,
  });
}

/** Customer creations as checkout would queue them, one millisecond apart. */
async function queueCustomers(count: number, from = 1) {
  for (let i = from; i < from + count; i++) {
    const id = `01ENGINECUSTOMER${String(i).padStart(10, "0")}`;
    const payload = { id, company_id: DEMO_COMPANY_ID, name: `Client ${i}`, email: null, phone: null, type: "individual" };
    await db.execute(
      "INSERT INTO _outbox (op_id, entity, entity_id, op_type, base_version, payload, created_at, status) " +
        "VALUES (?, 'customers', ?, 'create', NULL, ?, ?, 'pending')",
      [`op-${i}`, id, JSON.stringify(payload), 1000 + i],
    );
  }
}

const outbox = () =>
  db.select<{ op_id: string; status: string }[]>("SELECT op_id, status FROM _outbox ORDER BY created_at");
const cursors = () =>
  db.select<{ entity: string; cursor: string | null }[]>(
    "SELECT entity, cursor FROM _sync_state WHERE company_id = ? ORDER BY entity",
    [DEMO_COMPANY_ID],
  );
const count = async (table: string) => (await db.select<{ n: number }[]>(`SELECT COUNT(*) AS n FROM ${table}`))[0]!.n;
const pulls = (entity?: string) =>
  sent.filter((s) => s.startsWith(`GET ${SYNC_CHANGES_PATH}?entities=${entity ?? ""}`));
const pushes = () => sent.filter((s) => s.startsWith(`POST ${SYNC_APPLY_PATH}`));
const pulledEntities = () => [...new Set(pulls().map((s) => /entities=([^&]+)/.exec(s)![1]))];

describe("a successful tick", () => {
  it("pushes, pulls every entity in registry order, then reports idle with the time and the count", async () => {
    await queueCustomers(2);
    const afterSync = vi.fn();
    const e = engine({ afterSync: () => afterSync(e.state.getState()) });
    const seen: SyncState[] = [e.state.getState()];
    e.state.subscribe((s) => seen.push(s));

    await e.tick();

    expect(seen.map((s) => s.status)).toEqual(["idle", "syncing", "idle"]);
    expect(e.state.getState()).toEqual({ ...INITIAL_SYNC_STATE, status: "idle", lastSyncAt: NOW, lastPushAt: NOW });
    // Called once, after the final state was published.
    expect(afterSync.mock.calls).toEqual([[e.state.getState()]]);
    expect(sent[0]).toBe(`POST ${SYNC_APPLY_PATH}`);
    expect(pulledEntities()).toEqual([...entityHandlerRegistry.entities]);
    expect(await outbox()).toEqual([]);
    expect((await cursors()).map((c) => c.entity)).toEqual([...entityHandlerRegistry.entities].sort());
    expect(await count("products")).toBeGreaterThan(0);
    // The pushed customers came back with the pull, as synced rows.
    expect(await db.select("SELECT name, _sync_status FROM customers WHERE id LIKE '01ENGINE%' ORDER BY id")).toEqual([
      { name: "Client 1", _sync_status: "synced" },
      { name: "Client 2", _sync_status: "synced" },
    ]);
    expect(consoleError).not.toHaveBeenCalled();

    // The next tick starts from the stored cursors: nothing new, nothing re-applied.
    sent = [];
    await e.tick();
    expect(pulls()).toHaveLength(entityHandlerRegistry.entities.length);
    expect(pulls().every((s) => s.includes("cursor="))).toBe(true);
    expect(pushes()).toEqual([]);
  });

  it("a success after a failure clears the error", async () => {
    const e = engine();
    await sim.addFault({ path: SYNC_APPLY_PATH, kind: "status", status: 500 });
    await queueCustomers(1);
    await e.tick();
    expect(e.state.getState()).toMatchObject({ status: "error", lastError: expect.any(String) });
    await e.tick();
    expect(e.state.getState()).toEqual({ ...INITIAL_SYNC_STATE, status: "idle", lastSyncAt: NOW, lastPushAt: NOW });
  });
});

describe("push", () => {
  it("3 answers for 5 operations end the push; the 2 others stay pending and the pull still runs", async () => {
    await queueCustomers(5);
    await sim.addFault({ path: SYNC_APPLY_PATH, kind: "partial", count: 3 });
    const e = engine();
    await e.tick();
    expect(pushes()).toHaveLength(1);
    expect(await outbox()).toEqual([
      { op_id: "op-4", status: "pending" },
      { op_id: "op-5", status: "pending" },
    ]);
    expect(pulledEntities()).toEqual([...entityHandlerRegistry.entities]);
    expect(e.state.getState()).toMatchObject({ status: "idle", pendingCount: 2 });
    expect(syncStatusView(e.state.getState()).pendingText).toBe("· 2 à envoyer");
  });

  it("sends batches of the batch size until the outbox is empty, oldest first", async () => {
    await queueCustomers(5);
    const e = engine({ batchSize: 2, entities: [] });
    await e.tick();
    expect(pushes()).toHaveLength(3);
    expect(Object.keys((await sim.received()).op_ids)).toEqual(["op-1", "op-2", "op-3", "op-4", "op-5"]);
    expect(await outbox()).toEqual([]);
  });

  it("stops after the batch limit; the rest waits for the next tick", async () => {
    await queueCustomers(5);
    const e = engine({ batchSize: 1, maxBatches: 2, entities: [] });
    await e.tick();
    expect(pushes()).toHaveLength(2);
    expect((await outbox()).map((r) => r.op_id)).toEqual(["op-3", "op-4", "op-5"]);
    expect(e.state.getState()).toMatchObject({ status: "idle", pendingCount: 3 });
  });

  it("answers that do not name every sent operation end the push, however many there are", async () => {
    await queueCustomers(2);
    // The first operation answered twice, the second not at all.
    const applied = { op_id: "op-1", status: "applied", entity_id: null, version: 1, server_payload: null, error: null };
    answer = (url) => (url.endsWith(SYNC_APPLY_PATH) ? Response.json({ results: [applied, applied], conflicts: [] }) : undefined);
    const e = engine({ entities: [] });
    await e.tick();
    expect(pushes()).toHaveLength(1);
    expect(await outbox()).toEqual([{ op_id: "op-2", status: "pending" }]);
    expect(e.state.getState()).toMatchObject({ status: "idle", pendingCount: 1 });
  });

  it("a rejected operation is failed, not counted as pending, and the push goes on", async () => {
    await queueCustomers(1);
    await db.execute(
      "INSERT INTO _outbox (op_id, entity, entity_id, op_type, base_version, payload, created_at, status) " +
        "VALUES ('op-bad', 'customers', '01BADCUSTOMER', 'create', NULL, ?, 500, 'pending')",
      [JSON.stringify({ id: "01BADCUSTOMER", company_id: DEMO_COMPANY_ID, name: "  " })],
    );
    const e = engine({ entities: [] });
    await e.tick();
    expect(await outbox()).toEqual([{ op_id: "op-bad", status: "failed" }]);
    expect(e.state.getState()).toMatchObject({ status: "idle", pendingCount: 0, failedCount: 1, oldestPendingAt: null });
  });

  it("counts what the server refused and what still waits, oldest first, and reads them again on demand", async () => {
    await queueCustomers(3);
    await sim.addFault({ path: SYNC_APPLY_PATH, kind: "partial", count: 1 });
    const e = engine({ entities: [] });
    await e.tick();
    expect(e.state.getState()).toMatchObject({ pendingCount: 2, failedCount: 0, oldestPendingAt: 1002 });
    await db.execute("UPDATE _outbox SET status = 'failed', last_error = 'refusé' WHERE op_id = 'op-2'");
    await e.refreshOutbox();
    expect(e.state.getState()).toMatchObject({ pendingCount: 1, failedCount: 1, oldestPendingAt: 1003 });
  });
});

describe("failures", () => {
  it("a push answered 500 leaves every operation pending, runs no pull and shows the error and what waits", async () => {
    await queueCustomers(2);
    await sim.addFault({ path: SYNC_APPLY_PATH, kind: "status", status: 500 });
    const e = engine();
    await e.tick();
    const message = `Sync request failed (500) at ${sim.url}${SYNC_APPLY_PATH}: {"message":"Erreur simulée"}`;
    expect(e.state.getState()).toEqual({
      ...INITIAL_SYNC_STATE,
      status: "error",
      lastError: message,
      pendingCount: 2,
      oldestPendingAt: 1001,
    });
    expect(sent).toEqual([`POST ${SYNC_APPLY_PATH}`]);
    expect((await outbox()).map((r) => r.status)).toEqual(["pending", "pending"]);
    expect(consoleError).toHaveBeenCalledWith("[sync] tick failed:", message);
    expect(syncStatusView(e.state.getState(), null, 2000)).toMatchObject({ label: "Erreur de synchronisation", tooltip: message });
  });

  it("a 401 on the pull after a good push shows unauthorized; the resolved operations stay resolved", async () => {
    await queueCustomers(2);
    await sim.addFault({ path: SYNC_CHANGES_PATH, kind: "status", status: 401, body: { message: "Jeton révoqué." } });
    const e = engine();
    await e.tick();
    expect(e.state.getState()).toMatchObject({
      status: "unauthorized",
      lastError: `Sync unauthorized (401) at ${sim.url}${SYNC_CHANGES_PATH}?entities=companies&limit=500: {"message":"Jeton révoqué."}`,
    });
    expect(syncStatusView(e.state.getState()).label).toBe("Reconnexion requise");
    expect(await outbox()).toEqual([]);
    expect(pulls()).toHaveLength(1);
  });

  it.each<[string, () => Promise<string | null>, Partial<SyncState>]>([
    ["no token", async () => null, { status: "unauthorized", lastError: "No access token available for sync" }],
    [
      "a failing token command",
      async () => Promise.reject("Session introuvable — reconnectez-vous."),
      { status: "error", lastError: "Session introuvable — reconnectez-vous." },
    ],
  ])("%s: nothing is sent", async (_case, getToken, expected) => {
    await queueCustomers(1);
    const e = engine({ transport: transport(getToken) });
    await e.tick();
    expect(e.state.getState()).toMatchObject(expected);
    expect(sent).toEqual([]);
  });

  it("a server out of reach shows offline and clears the last error", async () => {
    await queueCustomers(1);
    await sim.addFault({ path: SYNC_APPLY_PATH, kind: "status", status: 500 });
    const e = engine();
    await e.tick();
    expect(e.state.getState().lastError).not.toBeNull();

    const stopped = await startSim();
    await stopped.stop();
    answer = (url) => fetch(url.replace(sim.url, stopped.url));
    await e.tick();
    expect(e.state.getState()).toMatchObject({ status: "offline", lastError: null });
    expect(syncStatusView(e.state.getState())).toMatchObject({ label: "Hors ligne", tooltip: undefined });
    expect(consoleError).toHaveBeenLastCalledWith("[sync] tick failed:", expect.stringMatching(/^Sync server unreachable: /));
    expect(await outbox()).toEqual([{ op_id: "op-1", status: "pending" }]);
  });

  it("a malformed page stops the pull there; the entities pulled before it keep their cursors", async () => {
    answer = (url) => (url.includes("entities=shops") ? new Response("<html>", { status: 200 }) : undefined);
    const e = engine();
    await e.tick();
    expect(e.state.getState()).toMatchObject({ status: "error", lastError: expect.stringContaining("JSON") });
    expect(pulledEntities()).toEqual(["companies", "users", "shops"]);
    expect((await cursors()).map((c) => c.entity)).toEqual(["companies", "users"]);
  });

  // The cursor is the promise that its page is in the database: stored before a write that then
  // fails, the next tick would start after rows it never wrote.
  it("a page whose write fails keeps the cursor before it, and the next tick asks for that page again", async () => {
    const e = engine({ entities: ["shops", "taxes"] });
    await db.execute(
      "CREATE TRIGGER IF NOT EXISTS refuse_taxes BEFORE INSERT ON taxes BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
    try {
      await e.tick();
    } finally {
      await db.execute("DROP TRIGGER IF EXISTS refuse_taxes");
    }
    expect(e.state.getState()).toMatchObject({ status: "error", lastError: expect.stringContaining("disque plein") });
    expect((await cursors()).map((c) => c.entity)).toEqual(["shops"]);
    expect(await count("taxes")).toBe(0);

    sent = [];
    await e.tick();
    expect(e.state.getState().status).toBe("idle");
    expect(pulls("taxes")[0]).toBe(`GET ${SYNC_CHANGES_PATH}?entities=taxes&limit=500`);
    expect(await count("taxes")).toBeGreaterThan(0);
  });
});

describe("what the log and the screens are told", () => {
  const REFUSAL = "Boutique fermée pour inventaire.";

  it("a refused push: one log line per refusal naming the record, and the listeners get what was refused", async () => {
    await queueCustomers(2);
    await sim.addFault({ path: SYNC_APPLY_PATH, kind: "reject", text: REFUSAL });
    const e = engine({ entities: [] });
    const reports: unknown[] = [];
    e.onPush((report) => reports.push(report));
    await e.tick();
    expect(logged).toEqual([
      `4 [sync] push refused: customers Client 1 (op op-1): ${REFUSAL}`,
      `4 [sync] push refused: customers Client 2 (op op-2): ${REFUSAL}`,
    ]);
    expect(reports).toEqual([
      {
        batches: 1,
        applied: [],
        refused: [
          { operation: expect.objectContaining({ op_id: "op-1", entity: "customers" }), reason: REFUSAL },
          { operation: expect.objectContaining({ op_id: "op-2", entity: "customers" }), reason: REFUSAL },
        ],
      },
    ]);
    expect(logged.join("\n")).not.toContain(token);
  });

  it("an applied push reaches the listeners; a tick with nothing to push tells them nothing", async () => {
    await queueCustomers(1);
    const e = engine({ entities: [] });
    const reports: { applied: { op_id: string }[] }[] = [];
    const stop = e.onPush((report) => reports.push(report));
    await e.tick();
    await e.tick();
    expect(reports.map((r) => r.applied.map((op) => op.op_id))).toEqual([["op-1"]]);
    stop();
    await queueCustomers(1, 2);
    await e.tick();
    expect(reports).toHaveLength(1);
    expect(logged).toEqual([]);
  });

  it("an outage is logged once however many ticks it lasts, and its end once", async () => {
    const stopped = await startSim();
    await stopped.stop();
    answer = (url) => fetch(url.replace(sim.url, stopped.url));
    const e = engine({ entities: ["shops"] });
    await e.tick();
    await e.tick();
    await e.tick();
    expect(logged).toEqual([expect.stringMatching(/^4 \[sync\] platform unreachable: Sync server unreachable: /)]);
    answer = undefined;
    await e.tick();
    await e.tick();
    expect(logged.slice(1)).toEqual(["3 [sync] platform reachable again"]);
  });

  it("a push or a pull the platform fails is logged as such, without the token", async () => {
    await queueCustomers(1);
    await sim.addFault({ path: SYNC_APPLY_PATH, kind: "status", status: 500 });
    const e = engine({ entities: ["shops"] });
    await e.tick();
    await sim.addFault({ path: SYNC_CHANGES_PATH, kind: "status", status: 500 });
    await e.tick();
    expect(logged).toEqual([
      expect.stringMatching(/^5 \[sync\] push failed: Sync request failed \(500\)/),
      expect.stringMatching(/^5 \[sync\] pull failed: Sync request failed \(500\)/),
    ]);
    expect(logged.join("\n")).not.toContain(token);
  });

  it("the last push counts as answered only when the platform answered: not while it is out of reach", async () => {
    const e = engine({ entities: ["shops"] });
    await e.tick();
    expect(e.state.getState().lastPushAt).toBe(NOW);
    let clock = NOW;
    const later = engine({ entities: ["shops"], now: () => (clock += 1000) });
    const stopped = await startSim();
    await stopped.stop();
    answer = (url) => fetch(url.replace(sim.url, stopped.url));
    await later.tick();
    expect(later.state.getState()).toMatchObject({ status: "offline", lastPushAt: null });
  });
});

describe("progress of a first pull", () => {
  it("counts the changes written, entity by entity, on the first pull only, and clears at the end", async () => {
    const e = engine({ entities: ["shops", "taxes"] });
    const seen: (SyncProgress | null)[] = [];
    e.progress.subscribe((p) => seen.push(p));
    const firstPull: boolean[] = [];
    e.state.subscribe((s) => firstPull.push(s.firstPull));
    await e.tick();
    // Said from the start of the tick, before anything is sent, until its end.
    expect(firstPull[0]).toBe(true);
    expect(firstPull.at(-1)).toBe(false);
    const shops = await count("shops");
    const taxes = await count("taxes");
    const shown = seen.filter((p) => p !== null);
    expect(shown).toEqual([
      { entity: "shops", items: shops },
      { entity: "taxes", items: shops + taxes },
    ]);
    expect(e.progress.getState()).toBeNull();
    expect(e.state.getState().status).toBe("idle");

    // The cursors are stored: a later tick, even of a fresh engine, is no first pull.
    seen.length = 0;
    await e.tick();
    const again = engine({ entities: ["shops", "taxes"] });
    again.progress.subscribe((p) => seen.push(p));
    const states: SyncState[] = [];
    again.state.subscribe((s) => states.push(s));
    await again.tick();
    expect(seen.filter((p) => p !== null)).toEqual([]);
    expect(states.some((s) => s.firstPull)).toBe(false);
  });
});

describe("while offline", () => {
  it("a tick only sets offline: no request, the pending count and the last sync stay", async () => {
    await queueCustomers(2);
    await sim.addFault({ path: SYNC_APPLY_PATH, kind: "partial", count: 1 });
    const e = engine();
    await e.tick();
    expect(e.state.getState().pendingCount).toBe(1);
    sent = [];
    await queueCustomers(2, 3);
    online = false;
    await e.tick();
    expect(e.state.getState()).toEqual({
      ...INITIAL_SYNC_STATE,
      status: "offline",
      lastSyncAt: NOW,
      lastPushAt: NOW,
      pendingCount: 1,
      oldestPendingAt: 1002,
    });
    expect(sent).toEqual([]);
    expect(await outbox()).toHaveLength(3);
    expect(consoleError).not.toHaveBeenCalled();
  });
});

describe("pull paging", () => {
  it("has_more on 1000 consecutive pages stops the entity after the 1000th page and moves on", async () => {
    // 1001 pages say "more": the first entity takes 1000 of them, the next one the last.
    await sim.addFault({ path: SYNC_CHANGES_PATH, kind: "more", times: 1001 });
    const e = engine({ entities: ["shops", "taxes"] });
    await e.tick();
    expect(e.state.getState().status).toBe("idle");
    expect(pulls("shops")).toHaveLength(1000);
    expect(pulls("taxes")).toHaveLength(2);
    expect(await count("shops")).toBeGreaterThan(0);
    expect(await count("taxes")).toBeGreaterThan(0);
    expect((await cursors()).every((c) => typeof c.cursor === "string" && c.cursor !== "")).toBe(true);
  }, 120_000);

  it("sends a stored cursor, but not an empty one", async () => {
    await store.setCursor("shops", "");
    const e = engine({ entities: ["shops", "taxes"] });
    await e.tick();
    expect(pulls()).toEqual([
      `GET ${SYNC_CHANGES_PATH}?entities=shops&limit=500`,
      `GET ${SYNC_CHANGES_PATH}?entities=taxes&limit=500`,
    ]);
    sent = [];
    await e.tick();
    expect(pulls().every((s) => /&cursor=[^&]+&limit=500$/.test(s))).toBe(true);
  });

  it("commits a page only when it brings changes or moves the cursor", async () => {
    await engine({ entities: ["shops", "taxes"] }).tick();
    const written: string[] = [];
    const watched: SyncStore = Object.create(store);
    watched.applyPage = (entity, changes, cursor) => {
      written.push(`${entity}:${changes.length}`);
      return store.applyPage(entity, changes, cursor);
    };
    const e = engine({ store: watched, entities: ["shops", "taxes"] });
    await e.tick();
    expect(e.state.getState().status).toBe("idle");
    expect(written).toEqual([]);

    await sim.putRecord(DEMO_COMPANY_ID, "taxes", { id: "tax_new", company_id: DEMO_COMPANY_ID, name: "Taxe nouvelle", rate: 2 });
    await e.tick();
    expect(written).toEqual(["taxes:1"]);
    expect(await count("taxes")).toBeGreaterThan(0);
  });

  // Answers the simulator never gives: the page is made up for the one entity.
  it.each<[string, unknown, string | null, number]>([
    ["a page with no entry for the entity stores its cursor and applies nothing", { changes: {}, next_cursor: "opaque-1", has_more: false }, "opaque-1", 0],
    [
      "a page without next_cursor stores NULL after applying",
      { changes: { taxes: [{ entity_id: "tax_x", op_type: "create", snapshot: { id: "tax_x", name: "TVA", rate: 19.25 } }] }, has_more: false },
      null,
      1,
    ],
    // Asking again without a cursor would replay the same page up to the page limit.
    ["has_more without next_cursor ends the entity after that page", { changes: { taxes: [] }, has_more: true }, null, 0],
  ])("%s", async (_case, page, cursor, taxes) => {
    await store.setCursor("taxes", "earlier");
    answer = (url) => (url.includes("entities=taxes") ? Response.json(page) : undefined);
    const e = engine({ entities: ["taxes", "shops"] });
    await e.tick();
    expect(e.state.getState().status).toBe("idle");
    expect(pulls("taxes")).toHaveLength(1);
    expect(pulls("shops")).toHaveLength(1);
    expect((await cursors()).find((c) => c.entity === "taxes")).toEqual({ entity: "taxes", cursor });
    expect(await count("taxes")).toBe(taxes);
  });
});

describe("ticks never overlap", () => {
  it("syncNow during a tick completes at once and starts nothing", async () => {
    let release!: () => void;
    const gate = new Promise<void>((done) => (release = done));
    answer = async () => {
      await gate;
      return undefined; // then the real request
    };
    const e = engine({ entities: ["shops"] });
    let firstDone = false;
    const first = e.tick().then(() => (firstDone = true));
    await vi.waitFor(() => expect(sent).toHaveLength(1));

    await e.syncNow();
    expect(firstDone).toBe(false);
    expect(e.state.getState().status).toBe("syncing");
    expect(sent).toHaveLength(1);

    release();
    await first;
    expect(pulls("shops")).toHaveLength(1);
    expect(e.state.getState().status).toBe("idle");
  });

  it("start ticks at once and on every interval; stop cancels the schedule", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    try {
      let synced = 0;
      let onSync = () => {};
      const nextSync = () => new Promise<void>((done) => (onSync = done));
      const e = engine({ entities: ["shops"], afterSync: () => (synced++, onSync()) });
      let wait = nextSync();
      const stop = e.start();
      await wait;
      vi.advanceTimersByTime(29_999);
      expect(sent).toHaveLength(1);
      wait = nextSync();
      vi.advanceTimersByTime(1);
      await wait;
      stop();
      vi.advanceTimersByTime(120_000);
      expect(e.state.getState().status).toBe("idle");
      expect(synced).toBe(2);
      expect(pulls("shops")).toHaveLength(2);
    } finally {
      vi.useRealTimers();
    }
  });
});
