// Shared by the handler tests: a migrated database of the test file's own, emptied of the
// tables the file uses, and change records written shortly.
import { Database } from "../../bridge";
import { useHostTransport } from "../../test/host";
import type { ChangeRecord } from "../types";

/** Every table the handlers write; each test file empties them before each test. */
export const HANDLER_TABLES = [
  "companies",
  "users",
  "shops",
  "treasury_accounts",
  "taxes",
  "discounts",
  "discount_shops",
  "collections",
  "products",
  "product_shops",
  "product_collections",
  "product_variants",
  "customers",
  "orders",
  "order_products",
] as const;

/** Routes to the real host, loads the file's own database (the test server migrates every address) and empties the tables. */
export async function freshDatabase(address: string): Promise<Database> {
  useHostTransport();
  const db = await Database.load(address);
  await db.executeBatch([
    // The catalogue's search index starts unbuilt, as on a fresh till, whatever an earlier test built.
    { query: "UPDATE _catalogue_search SET ready = 0", values: [] },
    ...HANDLER_TABLES.map((table) => ({ query: `DELETE FROM ${table}`, values: [] })),
    { query: "INSERT INTO product_search (product_search) VALUES ('delete-all')", values: [] },
    { query: "INSERT INTO variant_search (variant_search) VALUES ('delete-all')", values: [] },
  ]);
  return db;
}

export const upsertOf = (id: string, snapshot: Record<string, unknown> | null | undefined): ChangeRecord => ({
  entity_id: id,
  op_type: "update",
  snapshot,
});

export const deleteOf = (id: string, changedAt?: number | string | null): ChangeRecord => ({
  entity_id: id,
  op_type: "delete",
  changed_at: changedAt,
});

export type Row = Record<string, unknown>;

export function rows(db: Database, query: string, values: (string | number)[] = []): Promise<Row[]> {
  return db.select<Row[]>(query, values);
}
