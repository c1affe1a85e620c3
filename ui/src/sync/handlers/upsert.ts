// Statements of the tables that mirror a server entity. Table and column names come only from
// the fixed definitions in the handler modules; every value is bound to a "?".
import type { SqlValue } from "../../bridge";
import type { Statement } from "../types";

/** A row as the handlers map it; the key order is irrelevant, `columns` gives the order. */
export type Row<C extends string> = Record<C, SqlValue>;

export interface SyncedTable<C extends string> {
  readonly table: string;
  readonly columns: readonly C[];
  /** INSERT … ON CONFLICT(id) DO UPDATE, values: the columns, then the sync time twice. */
  readonly upsertSql: string;
  /** Values: `_server_updated_at`, id. */
  readonly softDeleteSql: string;
}

/**
 * Defines a mirrored table. On conflict every column is overwritten, except those in
 * `keepStored`, which keep their stored value when the new one is NULL.
 */
export function syncedTable<C extends string>(
  table: string,
  columns: readonly C[],
  keepStored: readonly C[] = [],
): SyncedTable<C> {
  const names = [...columns, "_server_updated_at", "_local_updated_at"];
  const updates = columns
    .filter((c) => c !== "id")
    .map((c) => (keepStored.includes(c) ? `${c} = COALESCE(excluded.${c}, ${table}.${c})` : `${c} = excluded.${c}`));
  const upsertSql =
    `INSERT INTO ${table} (${names.join(", ")}, _sync_status, _deleted) ` +
    `VALUES (${names.map(() => "?").join(", ")}, 'synced', 0) ` +
    `ON CONFLICT(id) DO UPDATE SET ${updates.join(", ")}, ` +
    "_server_updated_at = excluded._server_updated_at, _local_updated_at = excluded._local_updated_at, " +
    "_sync_status = 'synced', _deleted = 0";
  const softDeleteSql =
    `UPDATE ${table} SET _deleted = 1, _sync_status = 'synced', _server_updated_at = ? WHERE id = ?`;
  return { table, columns, upsertSql, softDeleteSql };
}

/** Writes the row and revives it if it was soft-deleted; both sync times are the row's `updated_at`. */
export function upsert<C extends string>(table: SyncedTable<C>, row: Row<C>): Statement {
  const updatedAt = (row as Record<string, SqlValue>).updated_at ?? null;
  return { query: table.upsertSql, values: [...table.columns.map((c) => row[c]), updatedAt, updatedAt] };
}

/** Marks the record deleted; the row stays. */
export function softDelete(table: SyncedTable<string>, id: string, changedAt: number | null): Statement {
  return { query: table.softDeleteSql, values: [changedAt, id] };
}

/** A join table's membership set: what the record had is dropped, then each id inserted once. */
export function replaceSet(
  join: { readonly deleteSql: string; readonly insertSql: string },
  ownerId: string,
  ids: readonly string[],
): Statement[] {
  return [
    { query: join.deleteSql, values: [ownerId] },
    ...ids.map((id) => ({ query: join.insertSql, values: [ownerId, id] })),
  ];
}

/** The two statements of a membership table keyed by (owner, member). */
export function joinTable(table: string, ownerColumn: string, memberColumn: string) {
  return {
    deleteSql: `DELETE FROM ${table} WHERE ${ownerColumn} = ?`,
    insertSql: `INSERT OR IGNORE INTO ${table} (${ownerColumn}, ${memberColumn}) VALUES (?, ?)`,
  } as const;
}
