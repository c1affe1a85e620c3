// The day's figures of this till, read from the local database only, so the report works offline.
// "This till's sales" are the orders whose offline reference carries the device's code.
import type { Database } from "../../bridge";
import { orderReference } from "../ids";

type Row = Record<string, unknown>;

/** Printed for the taxes of an order stored without its per-tax detail. */
export const UNDETAILED_TAXES_LABEL = "Taxes";

export interface ReportTax {
  label: string;
  /** The sales' subtotals less their discounts, over the sales that carry the tax. */
  base: number;
  /** A withholding tax is negative. */
  amount: number;
}

export interface ReportTender {
  label: string;
  count: number;
  /** What the tenders settled (received less change). */
  amount: number;
}

export interface ReportTally {
  count: number;
  amount: number;
}

/** What the report says; a Z keeps this as it was printed. */
export interface DayFigures {
  deviceCode: string;
  /** Local calendar day, "YYYY-MM-DD". */
  day: string;
  /** Unix ms at which the figures were read. */
  readAt: number;
  /** The shop currency's display name, after every amount. */
  currency: string;
  salesCount: number;
  gross: number;
  discounts: number;
  taxes: ReportTax[];
  net: number;
  tenders: ReportTender[];
  change: number;
  firstReference: string | null;
  lastReference: string | null;
  unsent: ReportTally;
  failed: ReportTally;
}

export interface DayReport extends DayFigures {
  kind: "X" | "Z";
  /** The Z's number on this device; null for an X. */
  number: number | null;
}

const DAY_FORMAT = /^(\d{4})-(\d{2})-(\d{2})$/;

const pad = (n: number, width = 2) => String(n).padStart(width, "0");

/** The local calendar day of a time, "YYYY-MM-DD". */
export function dayOf(ms: number): string {
  const d = new Date(ms);
  return `${pad(d.getFullYear(), 4)}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

/** The local day's first millisecond and the next day's; null for a text that is not a day. */
export function dayRange(day: string): { from: number; to: number } | null {
  const m = DAY_FORMAT.exec(day);
  if (!m) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const from = new Date(y, mo - 1, d);
  if (from.getFullYear() !== y || from.getMonth() !== mo - 1 || from.getDate() !== d) return null;
  return { from: from.getTime(), to: new Date(y, mo - 1, d + 1).getTime() };
}

/** A LIKE pattern for the references this device makes: its own "_" taken literally. */
export function deviceReferencePattern(deviceCode: string): string {
  return orderReference(deviceCode, 0).slice(0, -1).replace(/[\\%_]/g, (c) => "\\" + c) + "%";
}

// The offline reference is what the receipt printed; the platform may renumber the order itself.
const OFFLINE_REFERENCE =
  "json_extract(CASE WHEN json_valid(o.metadata) THEN o.metadata END, '$.offline_reference')";

// The day's sales of the device, each with where it stands: 'error' when the platform refused
// it or one of its tenders, 'pending' while any of it waits to be sent. The sums are taken here
// rather than over rows sent through the bridge: a day of thousands of sales is read at once.
const DAY =
  "WITH day AS (SELECT o.id, o.created_at, COALESCE(" + OFFLINE_REFERENCE + ", o.reference) AS reference, " +
  "o.subtotal, o.discount_total, o.tax_total, o.amount, o.taxes, o._sync_status " +
  "FROM orders o WHERE o.company_id = ? AND o._deleted = 0 AND o.created_at >= ? AND o.created_at < ? " +
  "AND (o.reference LIKE ? ESCAPE '\\' OR " + OFFLINE_REFERENCE + " LIKE ? ESCAPE '\\')), " +
  "pay AS (SELECT p.* FROM payments p JOIN day ON day.id = p.order_id WHERE p._deleted = 0) ";

const TOTALS_SQL =
  DAY +
  ", states AS (SELECT day.*, CASE " +
  "WHEN _sync_status = 'error' OR EXISTS (SELECT 1 FROM payments p WHERE p.order_id = day.id AND p._deleted = 0 AND p._sync_status = 'error') THEN 'error' " +
  "WHEN _sync_status <> 'synced' OR EXISTS (SELECT 1 FROM payments p WHERE p.order_id = day.id AND p._deleted = 0 AND p._sync_status <> 'synced') THEN 'pending' " +
  "END AS state FROM day) " +
  "SELECT COUNT(*) AS sales, TOTAL(subtotal) AS gross, TOTAL(discount_total) AS discounts, TOTAL(amount) AS net, " +
  "(SELECT reference FROM day ORDER BY created_at, id LIMIT 1) AS first_reference, " +
  "(SELECT reference FROM day ORDER BY created_at DESC, id DESC LIMIT 1) AS last_reference, " +
  "TOTAL(state = 'pending') AS unsent_count, TOTAL(CASE WHEN state = 'pending' THEN amount END) AS unsent_amount, " +
  "TOTAL(state = 'error') AS failed_count, TOTAL(CASE WHEN state = 'error' THEN amount END) AS failed_amount FROM states";

// A sale's stored taxes when they are a JSON list, else NULL (never read as JSON when not JSON).
const TAX_LIST = "CASE WHEN json_valid(day.taxes) THEN CASE json_type(day.taxes) WHEN 'array' THEN day.taxes END END";

// Each tax of each sale's stored detail; a sale stored without detail brings its tax total under
// one label. Listed in the order the taxes were first charged.
const TAXES_SQL =
  DAY +
  ", charged AS (" +
  "SELECT day.created_at, t.key AS position, COALESCE(NULLIF(TRIM(json_extract(t.value, '$.name')), ''), ?) AS label, " +
  "MAX(0, day.subtotal - day.discount_total) AS base, json_extract(t.value, '$.amount') AS amount " +
  `FROM day, json_each(${TAX_LIST}) t WHERE json_type(t.value) = 'object' ` +
  `UNION ALL SELECT created_at, 0, ?, MAX(0, subtotal - discount_total), tax_total FROM day WHERE (${TAX_LIST}) IS NULL AND tax_total <> 0) ` +
  "SELECT label, TOTAL(base) AS base, TOTAL(amount) AS amount FROM charged GROUP BY label ORDER BY MIN(created_at * 1000 + position)";

// Tenders by treasury account (else by what they are called), named as first used.
const TENDERS_SQL =
  DAY +
  "SELECT COALESCE(NULLIF(TRIM(treasury_account_label), ''), method) AS label, MIN(created_at) AS first_at, COUNT(*) AS count, " +
  "TOTAL(amount) AS amount, TOTAL(json_extract(CASE WHEN json_valid(metadata) THEN metadata END, '$.change_amount')) AS change " +
  "FROM pay GROUP BY COALESCE(NULLIF(TRIM(treasury_account_id), ''), NULLIF(TRIM(treasury_account_label), ''), method) ORDER BY first_at, label";

function num(value: unknown): number {
  const n = typeof value === "number" ? value : Number(value);
  return Number.isFinite(n) ? n : 0;
}

function text(value: unknown): string | null {
  if (value === null || value === undefined) return null;
  const t = String(value).trim();
  return t === "" ? null : t;
}

export interface DayReportQuery {
  companyId: string;
  deviceCode: string;
  day: string;
  currency: string;
  now: number;
}

/** The figures of this device's sales of the day. */
export async function readDayFigures(db: Database, q: DayReportQuery): Promise<DayFigures> {
  const range = dayRange(q.day);
  if (range === null) throw new Error(`day report: not a day: ${q.day}`);
  const pattern = deviceReferencePattern(q.deviceCode);
  const values = [q.companyId, range.from, range.to, pattern, pattern];
  const [[totals = {}], taxes, tenders] = await Promise.all([
    db.select<Row[]>(TOTALS_SQL, values),
    db.select<Row[]>(TAXES_SQL, [...values, UNDETAILED_TAXES_LABEL, UNDETAILED_TAXES_LABEL]),
    db.select<Row[]>(TENDERS_SQL, values),
  ]);
  return {
    deviceCode: q.deviceCode,
    day: q.day,
    readAt: q.now,
    currency: q.currency,
    salesCount: num(totals.sales),
    gross: num(totals.gross),
    discounts: num(totals.discounts),
    taxes: taxes.map((t) => ({ label: String(t.label), base: num(t.base), amount: num(t.amount) })),
    net: num(totals.net),
    tenders: tenders.map((t) => ({ label: text(t.label) ?? "", count: num(t.count), amount: num(t.amount) })),
    change: tenders.reduce((sum, t) => sum + num(t.change), 0),
    firstReference: text(totals.first_reference),
    lastReference: text(totals.last_reference),
    unsent: { count: num(totals.unsent_count), amount: num(totals.unsent_amount) },
    failed: { count: num(totals.failed_count), amount: num(totals.failed_amount) },
  };
}
