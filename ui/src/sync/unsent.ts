// What has not reached the platform: the outbox's pending and failed operations as the cashier
// and the manager read them, the retry of failed ones, and the export handed to support.
import type { Database, SavedFile } from "../bridge";
import { requeueStatements } from "./outbox";
import { objectFields } from "./recovery";
import type { StoredOutboxOperation } from "./types";

export type UnsentStatus = "pending" | "failed";

export interface UnsentOperation {
  opId: string;
  entity: string;
  entityId: string;
  opType: string;
  status: UnsentStatus;
  createdAt: number;
  /** The server's reason, as stored, for a failed operation. */
  error: string | null;
  /** The sale's reference, or the customer's name. */
  label: string;
  amount: number | null;
  /** The shop's currency name, else the order's currency code; null when neither is known. */
  currency: string | null;
  /** The stored payload, unread when it is not JSON. */
  payload: unknown;
  /** The company the operation belongs to (its payload's); null when the payload names none. */
  companyId: string | null;
}

/** Each list oldest first. */
export interface UnsentReport {
  pending: UnsentOperation[];
  failed: UnsentOperation[];
}

/** Another company's pending operations, which leave once it signs in again here. */
export interface CompanyWait {
  companyId: string;
  pending: UnsentOperation[];
}

/**
 * The pending operations the signed-in company sends, and those that wait for theirs, one group
 * per company in the order of their oldest operation. One that names no company goes now.
 */
export function splitByCompany(
  pending: readonly UnsentOperation[],
  companyId: string | null,
): { own: UnsentOperation[]; others: CompanyWait[] } {
  const own: UnsentOperation[] = [];
  const others = new Map<string, UnsentOperation[]>();
  for (const op of pending) {
    if (op.companyId === null || op.companyId === companyId) own.push(op);
    else others.set(op.companyId, [...(others.get(op.companyId) ?? []), op]);
  }
  return { own, others: [...others].map(([id, ops]) => ({ companyId: id, pending: ops })) };
}

interface Row extends StoredOutboxOperation {
  created_at: number;
  status: string;
  last_error: string | null;
  shop_currency: string | null;
}

// The shop's currency name, as the till shows amounts; the payload's shop when it can be read.
const UNSENT =
  "SELECT o.op_id, o.entity, o.entity_id, o.op_type, o.base_version, o.payload, o.created_at, o.status, " +
  "o.last_error, s.currency_name AS shop_currency FROM _outbox o LEFT JOIN shops s " +
  "ON s.id = CASE WHEN json_valid(o.payload) THEN json_extract(o.payload, '$.shop_id') END " +
  "WHERE o.status IN ('pending', 'failed') ORDER BY o.created_at, o.op_id";

const text = (value: unknown): string | null => (typeof value === "string" && value !== "" ? value : null);
const amountOf = (value: unknown): number | null => (typeof value === "number" && Number.isFinite(value) ? value : null);

function payloadOf(stored: string | null): unknown {
  if (stored === null) return null;
  try {
    return JSON.parse(stored) as unknown;
  } catch {
    return stored;
  }
}

/** What names an operation for a person: the sale's reference, or the customer's name. */
export function operationLabel(entity: string, entityId: string, payload: unknown): string {
  const fields = objectFields(payload);
  const metadata = objectFields(fields.metadata);
  switch (entity) {
    case "orders":
      return text(fields.reference) ?? text(metadata.offline_reference) ?? entityId;
    case "payments":
      return text(metadata.offline_reference) ?? text(fields.order_id) ?? entityId;
    case "customers":
      return text(fields.name) ?? entityId;
    default:
      return entityId;
  }
}

function described(row: Row, payload: unknown): Pick<UnsentOperation, "label" | "amount" | "currency"> {
  const fields = objectFields(payload);
  const label = operationLabel(row.entity, row.entity_id, payload);
  switch (row.entity) {
    case "orders":
      return { label, amount: amountOf(fields.amount), currency: text(row.shop_currency) ?? text(fields.currency) };
    case "payments":
      return { label, amount: amountOf(fields.amount), currency: text(row.shop_currency) };
    default:
      return { label, amount: null, currency: null };
  }
}

function operationOf(row: Row): UnsentOperation {
  const payload = payloadOf(row.payload);
  return {
    opId: row.op_id,
    entity: row.entity,
    entityId: row.entity_id,
    opType: row.op_type,
    status: row.status === "failed" ? "failed" : "pending",
    createdAt: Number(row.created_at),
    error: row.last_error,
    ...described(row, payload),
    payload,
    companyId: text(objectFields(payload).company_id),
  };
}

export async function loadUnsent(db: Database): Promise<UnsentReport> {
  const operations = (await db.select<Row[]>(UNSENT)).map(operationOf);
  return {
    pending: operations.filter((op) => op.status === "pending"),
    failed: operations.filter((op) => op.status === "failed"),
  };
}

/**
 * Sends failed operations again: those of `opIds`, or every one. All of them in one transaction,
 * in `created_at` order; an id that is no longer a failed operation is passed over. Resolves the
 * number queued again.
 */
export async function retryFailed(db: Database, opIds: readonly string[] | "all"): Promise<number> {
  const all = await db.select<(StoredOutboxOperation & { created_at: number })[]>(
    "SELECT op_id, entity, entity_id, op_type, base_version, payload, created_at FROM _outbox " +
      "WHERE status = 'failed' ORDER BY created_at, op_id",
  );
  const chosen = opIds === "all" ? all : all.filter((op) => opIds.includes(op.op_id));
  if (chosen.length === 0) return 0;
  await db.executeBatch(chosen.flatMap(requeueStatements));
  return chosen.length;
}

/** Operations the platform has not received (pending or refused), and how many of them are sales. */
export interface UnsentCount {
  sales: number;
  operations: number;
}

export async function countUnsent(db: Database): Promise<UnsentCount> {
  const rows = await db.select<{ sales: number | null; operations: number | null }[]>(
    "SELECT SUM(entity = 'orders') AS sales, COUNT(*) AS operations FROM _outbox WHERE status IN ('pending', 'failed')",
  );
  return { sales: Number(rows[0]?.sales ?? 0), operations: Number(rows[0]?.operations ?? 0) };
}

export interface ExportContext {
  companyId: string | null;
  companyName: string | null;
  deviceId: string | null;
  appVersion: string | null;
  exportedAt: number;
}

/** The operations as one JSON document for support: who, when, and each operation whole. */
export function unsentExport(report: UnsentReport, context: ExportContext): string {
  const operation = (op: UnsentOperation) => ({
    op_id: op.opId,
    entity: op.entity,
    entity_id: op.entityId,
    op_type: op.opType,
    status: op.status,
    created_at: new Date(op.createdAt).toISOString(),
    last_error: op.error,
    label: op.label,
    amount: op.amount,
    payload: op.payload,
  });
  return JSON.stringify(
    {
      exported_at: new Date(context.exportedAt).toISOString(),
      company_id: context.companyId,
      company_name: context.companyName,
      device_id: context.deviceId,
      app_version: context.appVersion,
      failed: report.failed.map(operation),
      pending: report.pending.map(operation),
    },
    null,
    2,
  );
}

/** "vorena-envois-2026-12-16-1432.json": the export's suggested file name, in local time. */
export function exportFileName(at: number): string {
  const d = new Date(at);
  const two = (n: number) => String(n).padStart(2, "0");
  return `vorena-envois-${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}-${two(d.getHours())}${two(d.getMinutes())}.json`;
}

/** Writes what has not reached the platform to a file the user picks; resolves what they chose. */
export async function exportUnsent(
  db: Database,
  context: ExportContext,
  save: (suggestedName: string, contents: string) => Promise<SavedFile>,
): Promise<SavedFile> {
  const report = await loadUnsent(db);
  return save(exportFileName(context.exportedAt), unsentExport(report, context));
}
