// Applies the same pulled pages twice through the real host router (vorena-bridge-server):
// each page as one transaction, as the app does, and statement by statement, each committing
// alone. Pages are fetched from the simulator first, so only the writing is timed.
// Env: SIM_URL, ACCESS_TOKEN, COMPANY_ID, BRIDGE_URL, BRIDGE_TOKEN. Prints one JSON line.
import { createHttpTransport, setTransport } from "../../ui/src/bridge";
import { applyChangesPerStatement, entityHandlerRegistry } from "../../ui/src/sync/handlers";
import { SyncStore } from "../../ui/src/sync/store";
import { SyncTransport, syncBaseUrl } from "../../ui/src/sync/transport";
import type { ChangeRecord } from "../../ui/src/sync/types";

const env = (name: string): string => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
};

async function fetchPages(): Promise<[string, ChangeRecord[]][]> {
  const companyId = env("COMPANY_ID");
  const transport = new SyncTransport({
    baseUrl: syncBaseUrl(env("SIM_URL")),
    getToken: () => env("ACCESS_TOKEN"),
    getCompanyId: () => companyId,
    deviceId: "bench",
  });
  const pages: [string, ChangeRecord[]][] = [];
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

async function applyAll(pages: [string, ChangeRecord[]][], mode: "batch" | "perStatement"): Promise<number> {
  const companyId = env("COMPANY_ID");
  const store = await SyncStore.open(() => companyId, `sqlite:apply-${mode}.db`);
  // As the app's database: the boot puts it in write-ahead-log mode.
  await store.db.execute("PRAGMA journal_mode=WAL;");
  const started = performance.now();
  for (const [entity, changes] of pages) {
    if (mode === "batch") await store.applyChanges(entity, changes);
    else await applyChangesPerStatement(store.db, entityHandlerRegistry.find(entity)!, changes);
  }
  return performance.now() - started;
}

setTransport(createHttpTransport(env("BRIDGE_URL"), env("BRIDGE_TOKEN")));
const pages = await fetchPages();
const changes = pages.reduce((n, [, list]) => n + list.length, 0);
const statements = pages.reduce((n, [entity, list]) => n + entityHandlerRegistry.find(entity)!.statements(list).length, 0);
const batchMs = await applyAll(pages, "batch");
const perStatementMs = await applyAll(pages, "perStatement");
console.log(JSON.stringify({ changes, pages: pages.length, statements, batchMs: Math.round(batchMs), perStatementMs: Math.round(perStatementMs) }));
