// Runs inside a fresh application window (bundled by bench/run.mjs): applies the pulled pages
// through the real bridge into the app's own database, either each page as one transaction as
// the app does, or statement by statement, each committing alone. Pages are fetched from the
// simulator first, so only the writing is timed. The "pull" mode times the engine's own pull
// (fetching and writing, overlapped) in a window that shows nothing else.
import { applyChangesPerStatement, entityHandlerRegistry } from "../../ui/src/sync/handlers";
import { pullAll } from "../../ui/src/sync/pull";
import { SyncStore } from "../../ui/src/sync/store";
import { SyncTransport, syncBaseUrl } from "../../ui/src/sync/transport";
import type { ChangeRecord } from "../../ui/src/sync/types";

interface ApplyModesConfig {
  simUrl: string;
  accessToken: string;
  companyId: string;
}

type Page = [entity: string, changes: ChangeRecord[]];

function transportOf({ simUrl, accessToken, companyId }: ApplyModesConfig): SyncTransport {
  return new SyncTransport({
    baseUrl: syncBaseUrl(simUrl),
    getToken: () => accessToken,
    getCompanyId: () => companyId,
    deviceId: "bench",
  });
}

async function pullOnly(config: ApplyModesConfig) {
  const store = await SyncStore.open(() => config.companyId);
  await store.db.execute("PRAGMA journal_mode=WAL;");
  const started = performance.now();
  await pullAll(transportOf(config), store, entityHandlerRegistry.entities);
  return { ms: Math.round(performance.now() - started) };
}

async function fetchPages(config: ApplyModesConfig): Promise<Page[]> {
  const transport = transportOf(config);
  const pages: Page[] = [];
  for (const entity of entityHandlerRegistry.entities) {
    let cursor: string | null = null;
    for (;;) {
      const page = await transport.pull([entity], cursor, 500);
      const changes = page.changes?.[entity] ?? [];
      if (changes.length > 0) pages.push([entity, changes]);
      cursor = page.next_cursor ?? null;
      if (!page.has_more) break;
    }
  }
  return pages;
}

/**
 * Where a page's writing goes, step by step, with the pages fetched beforehand: building the
 * statements (the handlers' JavaScript), the batch's message as JSON text on the page's main
 * thread (the form the bridge sends), and the batch through the bridge (that text again, the
 * host's parsing and conversion, SQLite, the answer).
 */
async function profileApply(config: ApplyModesConfig) {
  const pages = await fetchPages(config);
  const store = await SyncStore.open(() => config.companyId);
  await store.db.execute("PRAGMA journal_mode=WAL;");
  let buildMs = 0;
  let jsonMs = 0;
  let jsonBytes = 0;
  let batchMs = 0;
  for (const [entity, changes] of pages) {
    const t0 = performance.now();
    const statements = entityHandlerRegistry.find(entity)!.statements(changes);
    const t1 = performance.now();
    // The message the bridge carries: each distinct text once, then [text index, values] rows.
    const queries: string[] = [];
    const indexOf = new Map<string, number>();
    const rows = statements.map(({ query, values }) => {
      let index = indexOf.get(query);
      if (index === undefined) indexOf.set(query, (index = queries.push(query) - 1));
      return [index, values];
    });
    const text = JSON.stringify({ cmd: "sql.execute_batch", args: { db: store.db.path, queries, statements: rows } });
    const t2 = performance.now();
    await store.db.executeBatch(statements);
    const t3 = performance.now();
    buildMs += t1 - t0;
    jsonMs += t2 - t1;
    jsonBytes += text.length;
    batchMs += t3 - t2;
  }
  return {
    buildMs: Math.round(buildMs),
    jsonMs: Math.round(jsonMs),
    jsonMiB: Math.round((jsonBytes / 1048576) * 10) / 10,
    batchMs: Math.round(batchMs),
  };
}

async function applyPages(config: ApplyModesConfig, mode: "batch" | "perStatement") {
  const fetchStarted = performance.now();
  const pages = await fetchPages(config);
  const fetchMs = performance.now() - fetchStarted;
  const store = await SyncStore.open(() => config.companyId);
  // As the app's own database after boot.
  await store.db.execute("PRAGMA journal_mode=WAL;");
  const started = performance.now();
  for (const [entity, changes] of pages) {
    if (mode === "batch") await store.applyChanges(entity, changes);
    else await applyChangesPerStatement(store.db, entityHandlerRegistry.find(entity)!, changes);
  }
  const ms = performance.now() - started;
  return {
    changes: pages.reduce((n, [, list]) => n + list.length, 0),
    pages: pages.length,
    statements: pages.reduce((n, [entity, list]) => n + entityHandlerRegistry.find(entity)!.statements(list).length, 0),
    ms: Math.round(ms),
    fetchMs: Math.round(fetchMs),
  };
}

Object.assign(globalThis, { __vorenaApplyPages: applyPages, __vorenaPullOnly: pullOnly, __vorenaProfileApply: profileApply });
