// The catalogue's trigram search index: built in one pass once a sync has brought the catalogue
// (a first pull of tens of thousands of rows would pay far more to keep it row by row), then kept
// by the database's triggers. Until it is built, searches read every row as before.
import { DATABASE_ADDRESS, openDatabase, type Database } from "../../bridge";
import { registerAfterSyncTask } from "../../sync/afterSync";

export const SEARCH_INDEX_FAILURE_MESSAGE = "[sync] catalogue search index failed";

/** Whether searches may read the index: built and kept by the triggers since. */
export async function searchIndexReady(db: Database): Promise<boolean> {
  const rows = await db.select<{ ready: number }[]>("SELECT ready FROM _catalogue_search WHERE id = 1");
  return rows[0]?.ready === 1;
}

/** Builds both indexes from the rows and marks them ready, in one transaction; nothing when ready. */
export async function buildSearchIndex(db: Database): Promise<boolean> {
  if (await searchIndexReady(db)) return false;
  await db.executeBatch([
    { query: "INSERT INTO product_search (product_search) VALUES ('rebuild')", values: [] },
    { query: "INSERT INTO variant_search (variant_search) VALUES ('rebuild')", values: [] },
    { query: "UPDATE _catalogue_search SET ready = 1 WHERE id = 1", values: [] },
  ]);
  return true;
}

/** From now on, every successful sync tick builds the index if it is not built yet. */
export function buildSearchIndexAfterEachSync(address: string = DATABASE_ADDRESS): () => void {
  return registerAfterSyncTask({
    run: async () => buildSearchIndex(await openDatabase(address)),
    failureMessage: SEARCH_INDEX_FAILURE_MESSAGE,
  });
}
