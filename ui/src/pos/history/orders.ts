// The order history read from the local store: this till's sales and the orders pulled from the
// other channels, with their lines and live payments.
import type { Database } from "../../bridge";
import type { OrderSummary, OrderSummaryLine, OrderSummaryPayment } from "./types";

type Row = Record<string, unknown>;

export const HISTORY_LIMIT = 100;

// The customer's displayed name is searched as well as its stored name, so what the list shows
// can be found.
const SEARCH_CLAUSE =
  " AND (o.reference LIKE ? ESCAPE '\\' OR o.customer_name LIKE ? ESCAPE '\\' OR c.name LIKE ? ESCAPE '\\'" +
  " OR TRIM(COALESCE(c.first_name, '') || ' ' || COALESCE(c.last_name, '')) LIKE ? ESCAPE '\\')";

const ORDERS_SQL = (withSearch: boolean) =>
  "SELECT o.id, o.reference, o.status, o.source, o.currency, o.subtotal, o.discount_total, o.tax_total, " +
  "o.amount, o.billing_status, o.shop_id, o.created_at, o._sync_status, o.customer_name, o.metadata, " +
  "c.name AS customer_row_name, c.first_name AS customer_first_name, c.last_name AS customer_last_name " +
  "FROM orders o LEFT JOIN customers c ON c.id = o.customer_id AND c._deleted = 0 " +
  "WHERE o.company_id = ? AND o._deleted = 0" +
  (withSearch ? SEARCH_CLAUSE : "") +
  " ORDER BY o.created_at DESC, o.id DESC LIMIT ?";

// The ids travel as one JSON array: any number of orders, one bound value.
const LINES_SQL =
  "SELECT order_id, title, price, quantity FROM order_products " +
  "WHERE order_id IN (SELECT value FROM json_each(?)) ORDER BY created_at, id";

const PAYMENTS_SQL =
  "SELECT order_id, treasury_account_label, method, amount, _sync_status FROM payments " +
  "WHERE _deleted = 0 AND order_id IN (SELECT value FROM json_each(?)) ORDER BY created_at, id";

/** A LIKE pattern that finds the text anywhere, its own "%", "_" and "\" taken literally. */
export function containsPattern(text: string): string {
  return "%" + text.replace(/[\\%_]/g, (c) => "\\" + c) + "%";
}

function text(value: unknown): string | null {
  if (value === null || value === undefined) return null;
  const t = String(value).trim();
  return t === "" ? null : t;
}

function num(value: unknown): number {
  const n = typeof value === "number" ? value : Number(value);
  return Number.isFinite(n) ? n : 0;
}

/** The order's own name, else the live customer's name, else its first and last names. */
function customerNameOf(r: Row): string | null {
  const parts = [text(r.customer_first_name), text(r.customer_last_name)].filter((p) => p !== null);
  return text(r.customer_name) ?? text(r.customer_row_name) ?? (parts.length > 0 ? parts.join(" ") : null);
}

/** The metadata's note when it is a text that is not blank. */
export function noteOf(metadata: unknown): string | null {
  if (typeof metadata !== "string") return null;
  try {
    const parsed: unknown = JSON.parse(metadata);
    if (parsed === null || typeof parsed !== "object" || Array.isArray(parsed)) return null;
    const note = (parsed as Row).note;
    return typeof note === "string" && note.trim() !== "" ? note : null;
  } catch {
    return null;
  }
}

function grouped<T>(rows: readonly Row[], of: (r: Row) => T): Map<string, T[]> {
  const byOrder = new Map<string, T[]>();
  for (const r of rows) {
    const id = String(r.order_id);
    const list = byOrder.get(id);
    if (list) list.push(of(r));
    else byOrder.set(id, [of(r)]);
  }
  return byOrder;
}

const lineOf = (r: Row): OrderSummaryLine => ({ title: text(r.title), price: num(r.price), quantity: num(r.quantity) });

const paymentOf = (r: Row): OrderSummaryPayment => ({
  label: text(r.treasury_account_label) ?? String(r.method ?? ""),
  amount: num(r.amount),
});

/**
 * The company's live orders of every shop, newest first, at most `limit`; a search text (trimmed,
 * not blank) keeps those whose reference or customer name contains it.
 */
export async function listOrders(
  db: Database,
  companyId: string,
  search: string,
  limit: number = HISTORY_LIMIT,
): Promise<OrderSummary[]> {
  const needle = search.trim();
  const pattern = containsPattern(needle);
  const rows = await db.select<Row[]>(
    ORDERS_SQL(needle !== ""),
    needle !== "" ? [companyId, pattern, pattern, pattern, pattern, limit] : [companyId, limit],
  );
  if (rows.length === 0) return [];
  const ids = JSON.stringify(rows.map((r) => String(r.id)));
  const [lineRows, paymentRows] = await Promise.all([
    db.select<Row[]>(LINES_SQL, [ids]),
    db.select<Row[]>(PAYMENTS_SQL, [ids]),
  ]);
  const lines = grouped(lineRows, lineOf);
  const payments = grouped(paymentRows, paymentOf);
  // A payment the platform refused belongs to its sale: the sale shows the failure, or the
  // cashier would never learn that money taken has not reached the platform.
  const refusedPayment = new Set(paymentRows.filter((p) => p._sync_status === "error").map((p) => String(p.order_id)));
  return rows.map((r) => {
    const id = String(r.id);
    return {
      id,
      reference: String(r.reference ?? id),
      status: String(r.status ?? ""),
      source: String(r.source ?? ""),
      currency: text(r.currency),
      subtotal: num(r.subtotal),
      discountTotal: num(r.discount_total),
      taxTotal: num(r.tax_total),
      amount: num(r.amount),
      billingStatus: text(r.billing_status),
      shopId: String(r.shop_id ?? ""),
      createdAt: num(r.created_at),
      syncStatus: refusedPayment.has(id) ? "error" : String(r._sync_status ?? ""),
      customerName: customerNameOf(r),
      note: noteOf(r.metadata),
      lines: lines.get(id) ?? [],
      payments: payments.get(id) ?? [],
    };
  });
}
