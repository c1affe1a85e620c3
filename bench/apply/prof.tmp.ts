import { entityHandlerRegistry } from "../../ui/src/sync/handlers";
import { SyncStore } from "../../ui/src/sync/store";
import { SyncTransport, syncBaseUrl } from "../../ui/src/sync/transport";
async function prof(config: { simUrl: string; accessToken: string; companyId: string }) {
  const transport = new SyncTransport({ baseUrl: syncBaseUrl(config.simUrl), getToken: () => config.accessToken, getCompanyId: () => config.companyId, deviceId: "b" });
  const store = await SyncStore.open(() => config.companyId);
  await store.db.execute("PRAGMA journal_mode=WAL;");
  const out: Record<string, number> = { fetch: 0, gen: 0, stringify: 0, exec: 0, bytes: 0, statements: 0 };
  for (const entity of ["products", "customers", "orders"]) {
    let cursor: string | null = null;
    for (;;) {
      let t = performance.now();
      const page = await transport.pull([entity], cursor, 500);
      out.fetch += performance.now() - t;
      const changes = page.changes?.[entity] ?? [];
      t = performance.now();
      const st = entityHandlerRegistry.find(entity)!.statements(changes);
      out.gen += performance.now() - t;
      t = performance.now();
      out.bytes += JSON.stringify({ db: "x", statements: st }).length;
      out.stringify += performance.now() - t;
      out.statements += st.length;
      t = performance.now();
      await store.db.executeBatch(st);
      out.exec += performance.now() - t;
      cursor = page.next_cursor ?? null;
      if (!page.has_more) break;
    }
  }
  return out;
}
(globalThis as any).__prof = prof;
