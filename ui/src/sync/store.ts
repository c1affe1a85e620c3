import { DATABASE_ADDRESS, openDatabase, type BatchStatement, type Database } from "../bridge";
import { entityHandlerRegistry } from "./handlers";
import { nextTask } from "./nextTask";
import { createOperation, type OperationPayloads } from "./outbox";
import { recoverMissingPosOperations, retryOperationsRejectedBeforePosHandlers } from "./recovery";
import { resolveOutbox } from "./resolve";
import type { OutboxSummary } from "./state";
import { isPushedEntity, type ApplyConflict, type ApplyResult, type ChangeRecord, type OutboxOperation, type PushedEntity, type StoredOutboxOperation } from "./types";

/** Changes of a pulled page turned into statements in one task: a product brings its variants, shops and collections. */
export const PAGE_SLICE = 100;

/** The signed-in company as the auth store holds it right now. */
export type CompanyIdGetter = () => string | null | undefined;

/**
 * The sync engine's bookkeeping: the outbox of local operations and the per-company pull cursors.
 * The company is read through the getter at every use, never kept.
 */
export class SyncStore {
  private constructor(
    readonly db: Database,
    private readonly getCompanyId: CompanyIdGetter,
  ) {}

  /** Opens the database and heals the outbox (re-queue of early refusals, then lost operations). */
  static async open(getCompanyId: CompanyIdGetter, address: string = DATABASE_ADDRESS): Promise<SyncStore> {
    const db = await openDatabase(address);
    await retryOperationsRejectedBeforePosHandlers(db);
    const store = new SyncStore(db, getCompanyId);
    await recoverMissingPosOperations(store);
    return store;
  }

  /** The signed-in company's id, or "" when none is known. */
  companyKey(): string {
    return this.getCompanyId() ?? "";
  }

  /** The stored cursor of the entity for the current company; null starts from the beginning. */
  async getCursor(entity: string): Promise<string | null> {
    const rows = await this.db.select<{ cursor: string | null }[]>(
      "SELECT cursor FROM _sync_state WHERE company_id = ? AND entity = ?",
      [this.companyKey(), entity],
    );
    return rows[0]?.cursor ?? null;
  }

  async setCursor(entity: string, cursor: string | null): Promise<void> {
    const { query, values } = this.cursorStatement(entity, cursor);
    await this.db.execute(query, values);
  }

  /**
   * Hands a pulled page to its entity's handler. An entity without handler fails, so that the
   * page's cursor is not stored past changes that were never written.
   */
  async applyChanges(entity: string, changes: ChangeRecord[]): Promise<void> {
    await handlerOf(entity).applyChanges(this.db, changes);
  }

  /**
   * The page's statements, then its cursor, in one batch: one crossing and one commit per page.
   * They are built a slice of changes at a time, each slice in a task of its own, so that a page
   * of a first pull never holds a cashier's key or click for long.
   */
  async applyPage(entity: string, changes: readonly ChangeRecord[], cursor: string | null): Promise<void> {
    const statements: BatchStatement[] = [];
    for (let start = 0; start < changes.length; start += PAGE_SLICE) {
      await nextTask();
      statements.push(...handlerOf(entity).statements(changes.slice(start, start + PAGE_SLICE)));
    }
    // The batch's text is made in the crossing: a task apart from the last slice.
    await nextTask();
    statements.push(this.cursorStatement(entity, cursor));
    await this.db.executeBatch(statements);
  }

  private cursorStatement(entity: string, cursor: string | null): BatchStatement {
    return {
      query:
        "INSERT INTO _sync_state (company_id, entity, cursor) VALUES (?, ?, ?) " +
        "ON CONFLICT (company_id, entity) DO UPDATE SET cursor = excluded.cursor",
      values: [this.companyKey(), entity, cursor],
    };
  }

  /**
   * Queues a rebuilt 'create' under a random id and returns that id. A record a refusal left in
   * 'error' reads 'pending' again with it: it waits for the push like any other.
   */
  async enqueueRecovered<E extends PushedEntity>(
    entity: E,
    entityId: string,
    payload: OperationPayloads[E],
    createdAt: number = Date.now(),
  ): Promise<string> {
    // The table's name goes into the statement: only one of the fixed list.
    if (!isPushedEntity(entity)) throw new Error(`not a pushed entity: ${String(entity)}`);
    const opId = crypto.randomUUID();
    await this.db.executeBatch([
      createOperation(opId, entity, entityId, payload, createdAt),
      { query: `UPDATE ${entity} SET _sync_status = 'pending' WHERE id = ? AND _sync_status = 'error'`, values: [entityId] },
    ]);
    return opId;
  }

  /**
   * The signed-in company's oldest pending operations, at most `limit`; they stay pending until
   * resolved. Another company's wait for that company's session: under this one the platform
   * would refuse them, or book them to the wrong company.
   */
  async claimOutbox(limit: number): Promise<OutboxOperation[]> {
    const rows = await this.db.select<StoredOutboxOperation[]>(
      "SELECT op_id, entity, entity_id, op_type, base_version, payload FROM _outbox " +
        `WHERE status = 'pending' AND ${OWN_COMPANY} ORDER BY created_at ASC LIMIT ?`,
      [this.companyKey(), limit],
    );
    return rows.map(({ payload, ...op }) => {
      const parsed = parsePayload(payload);
      return parsed === undefined ? op : { ...op, payload: parsed };
    });
  }

  resolveOutbox(results: readonly ApplyResult[], conflicts: readonly ApplyConflict[]): Promise<void> {
    return resolveOutbox(this.db, results, conflicts);
  }

  /**
   * The signed-in company's pending count and oldest pending date, and the failed count, in one
   * read: what waits for another company is not late under this one.
   */
  async outboxSummary(): Promise<OutboxSummary> {
    const rows = await this.db.select<{ pending: number | null; failed: number | null; oldest: number | null }[]>(
      `SELECT SUM(status = 'pending' AND ${OWN_COMPANY}) AS pending, SUM(status = 'failed') AS failed, ` +
        `MIN(CASE WHEN status = 'pending' AND ${OWN_COMPANY} THEN created_at END) AS oldest FROM _outbox`,
      [this.companyKey(), this.companyKey()],
    );
    const row = rows[0];
    return {
      pendingCount: Number(row?.pending ?? 0),
      failedCount: Number(row?.failed ?? 0),
      oldestPendingAt: row?.oldest == null ? null : Number(row.oldest),
    };
  }

  async pendingCount(): Promise<number> {
    const rows = await this.db.select<{ count: number }[]>(
      "SELECT COUNT(*) AS count FROM _outbox WHERE status = 'pending'",
    );
    return Number(rows[0]?.count ?? 0);
  }
}

/**
 * An operation of the company bound to "?": its payload's `company_id`. One that names no company
 * (a payload that does not read) belongs to whoever is signed in: sent, the platform says why not.
 */
const OWN_COMPANY =
  "CAST(IFNULL(CASE WHEN json_valid(payload) THEN json_extract(payload, '$.company_id') END, '') AS TEXT) IN ('', ?)";

function handlerOf(entity: string) {
  const handler = entityHandlerRegistry.find(entity);
  if (!handler) throw new Error(`no sync handler for entity ${entity}`);
  return handler;
}

/**
 * The stored snapshot as an object. Text that does not read as one is sent without payload: the
 * server refuses that operation alone, where a throw here would stall the whole queue behind it.
 */
function parsePayload(text: string | null): Record<string, unknown> | undefined {
  if (text === null) return undefined;
  try {
    const value: unknown = JSON.parse(text);
    return typeof value === "object" && value !== null && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : undefined;
  } catch {
    return undefined;
  }
}
