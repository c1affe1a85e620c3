import { openDatabaseForBoot, type Database } from "../bridge";

export const PREPARATION_FAILED = "[data] failed to initialize the data layer";

/** Opens the database for the session and removes the demonstration products. */
export async function prepareDatabase(): Promise<Database> {
  const db = await openDatabaseForBoot();
  // Only ids that begin with the prefix: "x-seed:1" is a real product.
  await db.execute("DELETE FROM products WHERE id LIKE 'seed:%'");
  return db;
}

let prepared: Promise<Database | null> | null = null;

/**
 * Once per page, whatever mounts the provider again. Resolves null after a failure, which is
 * only written to the console: every screen opens the database itself and fails on its own.
 */
export function prepareDatabaseOnce(): Promise<Database | null> {
  return (prepared ??= prepareDatabase().catch((e: unknown) => {
    console.error(PREPARATION_FAILED, e);
    return null;
  }));
}
