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

const DAY_ORDERS =
  "FROM orders o WHERE o.company_id = ? AND o._deleted = 0 AND o.created_at >= ? AND o.created_at < ? " +
  `AND (${OFFLINE_REFERENCE} LIKE ? ESCAPE '\\' OR o.reference LIKE ? ESCAPE '\\')`;

const ORDERS_SQL =
  `SELECT o.id, COALESCE(${OFFLINE_REFERENCE}, o.reference) AS reference, o.subtotal, o.discount_total, ` +
  `o.tax_total, o.amount, o.taxes, o._sync_status ${DAY_ORDERS} ORDER BY o.created_at, o.id`;

const PAYMENTS_SQL =
  "SELECT p.order_id, p.treasury_account_id, p.treasury_account_label, p.method, p.amount, p._sync_status, " +
  "json_extract(CASE WHEN json_valid(p.metadata) THEN p.metadata END, '$.change_amount') AS change_amount " +
  `FROM payments p WHERE p._deleted = 0 AND p.order_id IN (SELECT o.id ${DAY_ORDERS}) ` +
  "ORDER BY p.created_at, p.id";

function num(value: unknown): number {
  const n = typeof value === "number" ? value : Number(value);
  return Number.isFinite(n) ? n : 0;
}

function text(value: unknown): string | null {
  if (value === null || value === undefined) return null;
  const t = String(value).trim();
  return t === "" ? null : t;
}

/** The order's taxes as stored with it: label and amount of each; null when it has no detail. */
export function storedTaxes(value: unknown): { label: string; amount: number }[] | null {
  if (typeof value !== "string") return null;
  try {
    const parsed: unknown = JSON.parse(value);
    if (!Array.isArray(parsed)) return null;
    return parsed
      .filter((t): t is Row => t !== null && typeof t === "object")
      .map((t) => ({ label: text(t.name) ?? UNDETAILED_TAXES_LABEL, amount: num(t.amount) }));
  } catch {
    return null;
  }
}

/** Adds to the entry of `key`, made by `make` on first use; entries keep their first-use order. */
function tally<T>(map: Map<string, T>, key: string, make: () => T, add: (entry: T) => void): void {
  let entry = map.get(key);
  if (entry === undefined) {
    entry = make();
    map.set(key, entry);
  }
  add(entry);
}

export interface DayReportQuery {
  companyId: string;
  deviceCode: string;
  day: string;
  currency: string;
  now: number;
}

/** The figures of this device's sales of the day; sums run in sale order, as the receipts were made. */
export async function readDayFigures(db: Database, q: DayReportQuery): Promise<DayFigures> {
  const range = dayRange(q.day);
  if (range === null) throw new Error(`day report: not a day: ${q.day}`);
  const pattern = deviceReferencePattern(q.deviceCode);
  const values = [q.companyId, range.from, range.to, pattern, pattern];
  const [orders, payments] = await Promise.all([db.select<Row[]>(ORDERS_SQL, values), db.select<Row[]>(PAYMENTS_SQL, values)]);

  const paymentState = new Map<string, "pending" | "error">();
  const tenders = new Map<string, ReportTender>();
  let change = 0;
  for (const p of payments) {
    const label = text(p.treasury_account_label) ?? text(p.method) ?? "";
    tally(tenders, text(p.treasury_account_id) ?? label, () => ({ label, count: 0, amount: 0 }), (t) => {
      t.count += 1;
      t.amount += num(p.amount);
    });
    change += num(p.change_amount);
    const status = String(p._sync_status ?? "");
    const orderId = String(p.order_id);
    if (status === "error") paymentState.set(orderId, "error");
    else if (status !== "synced" && paymentState.get(orderId) !== "error") paymentState.set(orderId, "pending");
  }

  const figures: DayFigures = {
    deviceCode: q.deviceCode,
    day: q.day,
    readAt: q.now,
    currency: q.currency,
    salesCount: orders.length,
    gross: 0,
    discounts: 0,
    taxes: [],
    net: 0,
    tenders: [...tenders.values()],
    change,
    firstReference: orders.length > 0 ? String(orders[0]?.reference ?? "") : null,
    lastReference: orders.length > 0 ? String(orders[orders.length - 1]?.reference ?? "") : null,
    unsent: { count: 0, amount: 0 },
    failed: { count: 0, amount: 0 },
  };
  const taxes = new Map<string, ReportTax>();
  for (const o of orders) {
    const subtotal = num(o.subtotal);
    const discount = num(o.discount_total);
    const amount = num(o.amount);
    const base = Math.max(0, subtotal - discount);
    figures.gross += subtotal;
    figures.discounts += discount;
    figures.net += amount;
    const detail = storedTaxes(o.taxes) ?? (num(o.tax_total) !== 0 ? [{ label: UNDETAILED_TAXES_LABEL, amount: num(o.tax_total) }] : []);
    for (const t of detail) {
      tally(taxes, t.label, () => ({ label: t.label, base: 0, amount: 0 }), (entry) => {
        entry.base += base;
        entry.amount += t.amount;
      });
    }
    const status = String(o._sync_status ?? "");
    const payment = paymentState.get(String(o.id));
    const bucket =
      status === "error" || payment === "error"
        ? figures.failed
        : status !== "synced" || payment === "pending"
          ? figures.unsent
          : null;
    if (bucket) {
      bucket.count += 1;
      bucket.amount += amount;
    }
  }
  figures.taxes = [...taxes.values()];
  return figures;
}
