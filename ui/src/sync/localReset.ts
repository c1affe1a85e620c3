import { DATABASE_ADDRESS, openDatabase } from "../bridge";
import type { Statement } from "./types";

/** Tables that hold server data; their synced rows belong to the company recorded as identity. */
const SYNCED_TABLES = [
  "payments",
  "orders",
  "customers",
  "products",
  "product_variants",
  "collections",
  "discounts",
  "taxes",
  "treasury_accounts",
  "shops",
  "users",
  "companies",
] as const;

const ORPHAN_CLEANUP = [
  "DELETE FROM product_shops WHERE product_id NOT IN (SELECT id FROM products)",
  "DELETE FROM product_collections WHERE product_id NOT IN (SELECT id FROM products)",
  "DELETE FROM discount_shops WHERE discount_id NOT IN (SELECT id FROM discounts)",
  "DELETE FROM order_products WHERE order_id NOT IN (SELECT id FROM orders)",
];

function wipeStatements(companyId: string): Statement[] {
  return [
    // The search index is built again after the next company's first pull; until then its
    // triggers stay quiet, so neither the wipe nor that pull pays for it row by row.
    { query: "UPDATE _catalogue_search SET ready = 0 WHERE id = 1", values: [] },
    { query: "INSERT INTO product_search (product_search) VALUES ('delete-all')", values: [] },
    { query: "INSERT INTO variant_search (variant_search) VALUES ('delete-all')", values: [] },
    ...SYNCED_TABLES.map((table) => ({ query: `DELETE FROM ${table} WHERE _sync_status = 'synced'`, values: [] })),
    ...ORPHAN_CLEANUP.map((query) => ({ query, values: [] })),
    // Cursors are only valid for the company that issued them.
    { query: "DELETE FROM _sync_state", values: [] },
    {
      query:
        "INSERT INTO _local_identity (id, company_id) VALUES (1, ?) " +
        "ON CONFLICT (id) DO UPDATE SET company_id = excluded.company_id",
      values: [companyId],
    },
  ];
}

/**
 * Makes the local server data belong to `companyId`: when another company (or none) is recorded,
 * deletes every synced row and cursor and records this one. Local work that the server has not
 * accepted (pending or error rows, the outbox, drafts, counters, cached media) stays.
 * The wipe is one transaction: stopped halfway, it would leave rows deleted while the old identity
 * and its cursors remain, and if that company signs in again those rows are never pulled back.
 * Resolves true when it wiped.
 */
export async function localReset(companyId: string, address: string = DATABASE_ADDRESS): Promise<boolean> {
  const db = await openDatabase(address);
  const rows = await db.select<{ company_id: string | null }[]>("SELECT company_id FROM _local_identity WHERE id = 1");
  const previous = rows[0]?.company_id ?? null;
  if (previous === companyId) return false;

  console.info(
    "[sync] local data belongs to company " +
      (previous ?? "(unknown)") +
      ", now signed in as " +
      companyId +
      " — wiping synced rows",
  );
  await db.executeBatch(wipeStatements(companyId));
  return true;
}
