// Self-healing of the outbox, run each time the store opens: operations refused while the server
// could not yet take point-of-sale records go back in the queue, and local records that lost their
// operation (the app stopped between two statements of a sale) get one rebuilt.
import type { Database } from "../bridge";
import { requeueStatements, type CustomerPayload, type OperationPayloads, type OrderPayload, type PaymentPayload } from "./outbox";
import { isPushedEntity, type PushedEntity, type StoredOutboxOperation } from "./types";

/** What recovery needs from the store: its database and its way of queueing a rebuilt 'create'. */
export interface RecoveryQueue {
  readonly db: Database;
  enqueueRecovered<E extends PushedEntity>(
    entity: E,
    entityId: string,
    payload: OperationPayloads[E],
    createdAt?: number,
  ): Promise<string>;
}

/** Refusals the server gave before it handled these entities; they are worth sending again. */
const RETRIED_ERRORS = [
  "POS shop not found for company.",
  "POS order not found for payment.",
  "POS treasury account not found for company.",
];

const RETRIED_OPERATIONS =
  "SELECT op_id, entity, entity_id, op_type, base_version, payload, created_at FROM _outbox " +
  "WHERE status = 'failed' AND entity IN ('customers', 'orders', 'payments') " +
  "AND (last_error LIKE 'No sync handler for entity:%' OR last_error IN (?, ?, ?)) " +
  "ORDER BY created_at";

type FailedOperationRow = StoredOutboxOperation & { created_at: number };

/**
 * Replaces each failed operation whose error is one of the server's early refusals with a pending
 * copy under a new random id, keeping `created_at` so that an order still goes before its payments.
 * Each replacement is one transaction: a crash between the insert and the delete would otherwise
 * leave two copies, and the next open would queue a third, each pushed as its own sale.
 */
export async function retryOperationsRejectedBeforePosHandlers(db: Database): Promise<void> {
  const failed = await db.select<FailedOperationRow[]>(RETRIED_OPERATIONS, RETRIED_ERRORS);
  for (const op of failed) {
    if (!isPushedEntity(op.entity)) continue;
    await db.executeBatch(requeueStatements(op));
  }
}

/** A record that is not synced, not deleted and has no outbox row of any status. */
const UNQUEUED = (table: PushedEntity) =>
  `${table}._sync_status != 'synced' AND ${table}._deleted = 0 AND NOT EXISTS ` +
  `(SELECT 1 FROM _outbox WHERE _outbox.entity = '${table}' AND _outbox.entity_id = ${table}.id)`;

export interface CustomerRecoveryRow {
  id: string;
  company_id: string;
  name: string | null;
  first_name: string | null;
  last_name: string | null;
  email: string | null;
  phone: string | null;
  created_at?: number | null;
}

export interface OrderRecoveryRow {
  id: string;
  company_id: string;
  shop_id: string;
  customer_id: string | null;
  reference: string;
  currency: string | null;
  amount: number;
  subtotal: number;
  discount_total: number;
  tax_total: number;
  metadata: string | null;
  created_at?: number;
}

export interface OrderLineRecoveryRow {
  product_id: string;
  variant_id: string;
  title: string | null;
  price: number;
  quantity: number;
}

export interface PaymentRecoveryRow {
  id: string;
  order_id: string;
  company_id: string;
  shop_id: string;
  treasury_account_id: string | null;
  treasury_account_label: string | null;
  amount: number;
  method: string;
  metadata: string | null;
  created_at?: number;
}

/** A value's fields when it is a JSON object; anything else counts as {}. */
export function objectFields(value: unknown): Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

/** Stored metadata as an object; anything unreadable, empty or not an object counts as {}. */
export function storedObject(text: unknown): Record<string, unknown> {
  if (typeof text !== "string" || text === "") return {};
  try {
    return objectFields(JSON.parse(text));
  } catch {
    return {};
  }
}

/** The name the server requires: the display name, else the given names, else "Client". */
function customerName(row: CustomerRecoveryRow): string {
  const name = (row.name ?? "").trim();
  if (name !== "") return name;
  const joined = [row.first_name, row.last_name]
    .map((part) => (part ?? "").trim())
    .filter((part) => part !== "")
    .join(" ");
  return joined !== "" ? joined : "Client";
}

export function customerRecoveryPayload(row: CustomerRecoveryRow): CustomerPayload {
  return {
    id: row.id,
    company_id: row.company_id,
    name: customerName(row),
    email: row.email,
    phone: row.phone,
    type: "individual",
  };
}

/** `lines` in push order (created_at, then id). Discounts and taxes are not stored per order. */
export function orderRecoveryPayload(
  row: OrderRecoveryRow,
  lines: readonly OrderLineRecoveryRow[],
): OrderPayload {
  const metadata = storedObject(row.metadata);
  return {
    id: row.id,
    company_id: row.company_id,
    shop_id: row.shop_id,
    customer_id: row.customer_id,
    customerId: row.customer_id ?? "",
    reference: row.reference,
    status: "pending",
    state: "invoice",
    source: "POS",
    currency: row.currency,
    amount: row.amount,
    products: lines.map((line) => ({
      product_id: line.product_id,
      // A product without variants is stored under its own id as variant.
      variant_id: line.variant_id === line.product_id ? null : line.variant_id,
      title: line.title,
      price: line.price,
      quantity: line.quantity,
    })),
    discounts: [],
    taxes: [],
    metadata: {
      ...metadata,
      offline_reference: typeof metadata.offline_reference === "string" ? metadata.offline_reference : row.reference,
      recovered_from_local: true,
    },
    billing: {
      status: "pending",
      subtotal: row.subtotal,
      discount_total: row.discount_total,
      tax_total: row.tax_total,
      total: row.amount,
    },
  };
}

export function paymentRecoveryPayload(row: PaymentRecoveryRow): PaymentPayload {
  return {
    id: row.id,
    order_id: row.order_id,
    company_id: row.company_id,
    shop_id: row.shop_id,
    treasury_account_id: row.treasury_account_id,
    treasury_account_label: row.treasury_account_label,
    amount: row.amount,
    method: row.method,
    metadata: { ...storedObject(row.metadata), recovered_from_local: true },
  };
}

/**
 * Queues a 'create' for every customer, order and payment left unsynced without any outbox row,
 * in that order, each dated by its record. A customer row may have no `created_at`; it is then
 * queued now, since an outbox row cannot go without one.
 */
export async function recoverMissingPosOperations(queue: RecoveryQueue): Promise<void> {
  const { db } = queue;

  const customers = await db.select<CustomerRecoveryRow[]>(
    "SELECT id, company_id, name, first_name, last_name, email, phone, created_at FROM customers " +
      `WHERE ${UNQUEUED("customers")} ORDER BY created_at`,
  );
  for (const row of customers) {
    await queue.enqueueRecovered("customers", row.id, customerRecoveryPayload(row), row.created_at ?? undefined);
  }

  const orders = await db.select<OrderRecoveryRow[]>(
    "SELECT id, company_id, shop_id, customer_id, reference, currency, amount, subtotal, discount_total, " +
      `tax_total, metadata, created_at FROM orders WHERE ${UNQUEUED("orders")} ORDER BY created_at`,
  );
  for (const row of orders) {
    const lines = await db.select<OrderLineRecoveryRow[]>(
      "SELECT product_id, variant_id, title, price, quantity FROM order_products WHERE order_id = ? ORDER BY created_at, id",
      [row.id],
    );
    await queue.enqueueRecovered("orders", row.id, orderRecoveryPayload(row, lines), row.created_at);
  }

  const payments = await db.select<PaymentRecoveryRow[]>(
    "SELECT id, order_id, company_id, shop_id, treasury_account_id, treasury_account_label, amount, method, " +
      `metadata, created_at FROM payments WHERE ${UNQUEUED("payments")} ORDER BY created_at`,
  );
  for (const row of payments) {
    await queue.enqueueRecovered("payments", row.id, paymentRecoveryPayload(row), row.created_at);
  }
}
