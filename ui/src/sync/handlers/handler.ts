import type { Database } from "../../bridge";
import type { ChangeRecord, Statement } from "../types";
import { isPresent, toId, toNumber, toText } from "./conversions";
import { softDelete, upsert, type Row, type SyncedTable } from "./upsert";

/** Clock and id source of the statements; injectable so that tests get fixed values. */
export interface HandlerContext {
  now?: () => number;
  newId?: () => string;
}

export type Snapshot = Record<string, unknown>;

export interface Resolved {
  now: () => number;
  newId: () => string;
}

/** Writes one entity's pulled changes into its local tables. */
export interface EntityHandler {
  /** The entity's name in the pull feed. */
  readonly entity: string;
  /** Every statement that writes `changes`, in the order the changes and their follow-ups require. Pure. */
  statements(changes: readonly ChangeRecord[], context?: HandlerContext): Statement[];
  /** Writes the page as one transaction: whole or not at all. */
  applyChanges(db: Database, changes: readonly ChangeRecord[]): Promise<void>;
}

export interface HandlerDefinition<C extends string> {
  entity: string;
  table: SyncedTable<C>;
  /** The row of a snapshot; `id` is already resolved. */
  map(snapshot: Snapshot, id: string, context: Resolved): Row<C>;
  /** Statements that follow the upsert (join sets, lines, variants). */
  afterUpsert?(row: Row<C>, snapshot: Snapshot, change: ChangeRecord, context: Resolved): Statement[];
  /** Statements that follow the soft delete. */
  afterDelete?(id: string): Statement[];
}

export function isSnapshot(value: unknown): value is Snapshot {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * The change's id as text. An object id whose own `toString` is not a function cannot convert,
 * and a throw here would fail the page at every pull: such an id is taken as its JSON.
 */
function entityId(change: ChangeRecord): string {
  try {
    return String(change.entity_id);
  } catch {
    return toId(change.entity_id);
  }
}

/** The snapshot's own id, else the change's: a snapshot without id must not become the row "undefined". */
function rowId(snapshot: Snapshot, change: ChangeRecord): string {
  const own = snapshot.id;
  return isPresent(own) && own !== "" ? (toText(own) as string) : entityId(change);
}

export function createEntityHandler<C extends string>(definition: HandlerDefinition<C>): EntityHandler {
  const { entity, table, map, afterUpsert, afterDelete } = definition;

  function statements(changes: readonly ChangeRecord[], context: HandlerContext = {}): Statement[] {
    const resolved: Resolved = {
      now: context.now ?? Date.now,
      newId: context.newId ?? (() => crypto.randomUUID()),
    };
    const out: Statement[] = [];
    for (const change of changes) {
      // An entry that is not an object is no change; a throw would fail the page at every pull.
      if (!isSnapshot(change)) continue;
      if (change.op_type === "delete") {
        const id = entityId(change);
        out.push(softDelete(table, id, toNumber(change.changed_at)));
        if (afterDelete) out.push(...afterDelete(id));
        continue;
      }
      // A snapshot that is not an object carries no record either.
      if (!isSnapshot(change.snapshot)) continue;
      const row = map(change.snapshot, rowId(change.snapshot, change), resolved);
      out.push(upsert(table, row));
      if (afterUpsert) out.push(...afterUpsert(row, change.snapshot, change, resolved));
    }
    return out;
  }

  return {
    entity,
    statements,
    async applyChanges(db, changes) {
      await db.executeBatch(statements(changes));
    },
  };
}

/** The same statements sent one by one, each committing alone; kept for the benchmark. */
export async function applyChangesPerStatement(
  db: Database,
  handler: EntityHandler,
  changes: readonly ChangeRecord[],
): Promise<void> {
  for (const { query, values } of handler.statements(changes)) {
    await db.execute(query, values);
  }
}
