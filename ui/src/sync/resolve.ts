// What the push endpoint's answers do to the outbox and to the records they concern.
import { errorText, type Database } from "../bridge";
import { isPushedEntity, type ApplyConflict, type ApplyResult, type PushedEntity, type Statement } from "./types";

/** One answer, whether it came as a result or as a conflict. */
export interface PushOutcome {
  opId: string;
  status: string;
  entityId: string | null;
  version: number | null;
  serverPayload: Record<string, unknown> | null;
  /** Text from a well-behaved server; anything else is kept readable. */
  error: unknown;
}

interface OutboxRow {
  entity: string;
  entity_id: string;
}

/** Results first, then conflicts, in the order the server listed them. */
export function pushOutcomes(results: readonly ApplyResult[], conflicts: readonly ApplyConflict[]): PushOutcome[] {
  return [
    ...results.map((r) => ({
      opId: r.op_id,
      status: r.status,
      entityId: idText(r.entity_id),
      version: r.version ?? null,
      serverPayload: r.server_payload ?? null,
      error: r.error ?? null,
    })),
    ...conflicts.map((c) => ({
      opId: c.op_id,
      status: "conflict",
      entityId: null,
      version: null,
      serverPayload: c.server_payload ?? null,
      error: c.reason ?? null,
    })),
  ];
}

function idText(value: unknown): string | null {
  if (typeof value === "string") return value;
  if (typeof value === "number") return String(value);
  return null;
}

/**
 * Applies a push answer. When no entry renames a record, the whole answer is one transaction: one
 * commit for a batch of sales rather than one per operation. Otherwise, or when that transaction
 * fails, each entry's statements run as one transaction, so a half-done rename never leaves
 * references split between two ids; a failing entry stops the call with its error, the entries
 * before it staying resolved. An op id that is not in the outbox is ignored.
 */
export async function resolveOutbox(
  db: Database,
  results: readonly ApplyResult[],
  conflicts: readonly ApplyConflict[],
): Promise<void> {
  const outcomes = pushOutcomes(results, conflicts);
  if (outcomes.length === 0) return;
  const rows = await outboxRows(db, outcomes.map((o) => o.opId));
  // As entry by entry: an answer after the operation was applied finds it gone and does nothing.
  const applied = new Set<string>();
  const answered = outcomes.filter((o) => {
    const live = rows.has(o.opId) && !applied.has(o.opId);
    if (live && o.status === "applied") applied.add(o.opId);
    return live;
  });
  if (answered.every((o) => renamedId(o, rows.get(o.opId)!) === null)) {
    try {
      await db.executeBatch(answered.flatMap((o) => entryStatements(o, rows.get(o.opId)!, [])));
      return;
    } catch {
      // Entry by entry below: the entries before the failing one are kept, and its error is thrown.
    }
  }
  for (const outcome of outcomes) {
    const found = await db.select<OutboxRow[]>("SELECT entity, entity_id FROM _outbox WHERE op_id = ?", [outcome.opId]);
    const row = found[0];
    if (!row) continue;
    const newId = renamedId(outcome, row);
    const move: Statement[] = [];
    if (newId !== null && isPushedEntity(row.entity)) {
      move.push(...((await idTaken(db, row.entity, newId)) ? mergeInto : rename)(row.entity, row.entity_id, newId));
    }
    await db.executeBatch(entryStatements(outcome, row, move));
  }
}

async function outboxRows(db: Database, opIds: readonly string[]): Promise<Map<string, OutboxRow>> {
  const found = await db.select<(OutboxRow & { op_id: string })[]>(
    `SELECT op_id, entity, entity_id FROM _outbox WHERE op_id IN (${opIds.map(() => "?").join(", ")})`,
    [...opIds],
  );
  return new Map(found.map(({ op_id, ...row }) => [op_id, row]));
}

/** The server's id for the record when it applied the operation under another one. */
function renamedId(outcome: PushOutcome, row: OutboxRow): string | null {
  const applied = outcome.status === "applied";
  return applied && outcome.entityId !== null && outcome.entityId !== "" && outcome.entityId !== row.entity_id
    ? outcome.entityId
    : null;
}

/** The record's new state, `move` (a rename), then the operation leaves the outbox or is marked failed. */
function entryStatements(outcome: PushOutcome, row: OutboxRow, move: readonly Statement[]): Statement[] {
  const applied = outcome.status === "applied";
  return [
    ...recordUpdate(row, outcome, applied),
    ...move,
    applied
      ? { query: "DELETE FROM _outbox WHERE op_id = ?", values: [outcome.opId] }
      : {
          query: "UPDATE _outbox SET status = 'failed', last_error = ? WHERE op_id = ?",
          values: [failureText(outcome), outcome.opId],
        },
  ];
}

/** The server's error or reason; without one, the status itself ("conflict", "rejected", …). */
export function failureText(outcome: PushOutcome): string {
  const { error } = outcome;
  if (error === null || error === undefined || error === "") return String(outcome.status);
  return typeof error === "string" ? error : errorText(error);
}

function recordUpdate(row: OutboxRow, outcome: PushOutcome, applied: boolean): Statement[] {
  const status = applied ? "synced" : "error";
  const id = row.entity_id;
  switch (row.entity) {
    case "orders": {
      const reference = outcome.serverPayload?.reference;
      return [
        {
          query: "UPDATE orders SET _sync_status = ?, _server_updated_at = ?, reference = COALESCE(?, reference) WHERE id = ?",
          values: [status, outcome.version, typeof reference === "string" ? reference : null, id],
        },
      ];
    }
    case "payments":
      return [
        { query: "UPDATE payments SET _sync_status = ?, _server_updated_at = ? WHERE id = ?", values: [status, outcome.version, id] },
      ];
    case "customers":
      return [
        { query: "UPDATE customers SET _sync_status = ?, _server_updated_at = ? WHERE id = ?", values: [status, outcome.version, id] },
      ];
    default:
      // The next pull brings the record back as synced.
      return [];
  }
}

/**
 * Whether a pull already stored the record under the server's id: that happens when the server
 * applied the operation but its answer never arrived, and the pull ran before the replay.
 */
async function idTaken(db: Database, entity: PushedEntity, id: string): Promise<boolean> {
  const rows = await db.select<unknown[]>(`SELECT 1 AS taken FROM ${entity} WHERE id = ?`, [id]);
  return rows.length > 0;
}

/** Points everything that refers to the local record at the server's id. */
function moveReferences(entity: PushedEntity, oldId: string, newId: string): Statement[] {
  switch (entity) {
    case "customers":
      return [
        { query: "UPDATE orders SET customer_id = ? WHERE customer_id = ?", values: [newId, oldId] },
        // Saved carts hold the customer inside their JSON text.
        { query: "UPDATE pos_drafts SET cart_json = replace(cart_json, ?, ?)", values: [oldId, newId] },
      ];
    case "orders":
      return [
        { query: "UPDATE order_products SET order_id = ? WHERE order_id = ?", values: [newId, oldId] },
        { query: "UPDATE payments SET order_id = ? WHERE order_id = ?", values: [newId, oldId] },
      ];
    case "payments":
      return [];
  }
}

/** Moves the local record and everything that points at it to the server's id. */
function rename(entity: PushedEntity, oldId: string, newId: string): Statement[] {
  return [
    ...moveReferences(entity, oldId, newId),
    { query: `UPDATE ${entity} SET id = ? WHERE id = ?`, values: [newId, oldId] },
  ];
}

/**
 * The pulled copy under the server's id wins: references move to it and the local duplicate goes.
 * Renaming onto it would break the primary key and fail every later push of the queue.
 */
function mergeInto(entity: PushedEntity, oldId: string, newId: string): Statement[] {
  // The pulled order brought its own lines; the local ones only move when it has none.
  const keepPulledLines: Statement[] =
    entity === "orders"
      ? [
          {
            query:
              "DELETE FROM order_products WHERE order_id = ? AND EXISTS (SELECT 1 FROM order_products WHERE order_id = ?)",
            values: [oldId, newId],
          },
        ]
      : [];
  return [
    ...keepPulledLines,
    ...moveReferences(entity, oldId, newId),
    { query: `DELETE FROM ${entity} WHERE id = ?`, values: [oldId] },
  ];
}
