// The outbox's one writer: the row of an operation queued for the server, and what each
// operation carries. Sales, customers made at the till and the outbox's own repairs all queue
// through here, so every row has the same columns and the push sends them in `created_at` order.
import type { BatchStatement } from "../bridge/database";
import { isPushedEntity, type PushedEntity, type StoredOutboxOperation } from "./types";

export interface CustomerPayload {
  id: string;
  company_id: string;
  name: string;
  email: string | null;
  phone: string | null;
  type: "individual";
}

export interface OrderProductPayload {
  product_id: string;
  /** Null for a product without variants. */
  variant_id: string | null;
  title: string | null;
  price: number;
  quantity: number;
  type?: string;
  service_id?: string;
  professionals?: { user_id: string; label: string; start_datetime: string | null }[];
  metadata?: {
    options: { menu_id: string; menu_name: string; option_id: string; option_name: string; price_adjustment: number }[];
  };
}

export interface OrderDiscountPayload {
  id: string;
  code: string | null;
  title: string;
  discount_type: string | null;
  discount_value: number;
  amount: number;
}

export interface OrderTaxPayload {
  id: string;
  name: string;
  rate: number | null;
  fixed_amount: number | null;
  is_withholding: boolean;
  amount: number;
}

export type BillingStatus = "paid" | "partially_paid";

/**
 * An order as the server takes it. A sale sends everything; an order rebuilt from its stored row
 * (its operation lost) has no discounts, taxes or tenders left to send, and says it was rebuilt.
 */
export interface OrderPayload {
  id: string;
  company_id: string;
  shop_id: string;
  customer_id: string | null;
  /** The customer's id again, "" for a walk-in customer. */
  customerId: string;
  reference: string;
  status: "pending";
  state: "invoice";
  source: "POS";
  currency: string | null;
  amount: number;
  products: OrderProductPayload[];
  discounts: OrderDiscountPayload[];
  taxes: OrderTaxPayload[];
  metadata: {
    offline_reference: string;
    note?: string;
    print_receipt?: boolean;
    recovered_from_local?: true;
    [stored: string]: unknown;
  };
  billing: {
    /** "pending" on a rebuilt order: its tenders are the payments' own operations. */
    status: BillingStatus | "pending";
    subtotal: number;
    discount_total: number;
    tax_total: number;
    total: number;
    /** A sale's first tender. */
    treasury_account_id?: string | null;
    treasury_account_label?: string | null;
    method?: string | null;
  };
}

export interface PaymentPayload {
  id: string;
  order_id: string;
  company_id: string;
  shop_id: string;
  amount: number;
  method: string;
  treasury_account_id: string | null;
  treasury_account_label: string | null;
  metadata: {
    amount_received?: number;
    change_amount?: number;
    method_label?: string;
    offline_reference?: string;
    recovered_from_local?: true;
    [stored: string]: unknown;
  };
}

/** What the 'create' of each pushed entity carries. */
export interface OperationPayloads {
  customers: CustomerPayload;
  orders: OrderPayload;
  payments: PaymentPayload;
}

// Every value bound: the payloads hold the cashier's and the customers' text.
const INSERT_OPERATION =
  "INSERT INTO _outbox (op_id, entity, entity_id, op_type, base_version, payload, created_at, status, last_error) " +
  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";

function pending(
  opId: string,
  entity: string,
  entityId: string,
  opType: string,
  baseVersion: number | null,
  payload: string | null,
  createdAt: number,
): BatchStatement {
  return { query: INSERT_OPERATION, values: [opId, entity, entityId, opType, baseVersion, payload, createdAt, "pending", null] };
}

/** The pending 'create' of a record the till made, under the operation id `opId`. */
export function createOperation<E extends PushedEntity>(
  opId: string,
  entity: E,
  entityId: string,
  payload: OperationPayloads[E],
  createdAt: number,
): BatchStatement {
  return pending(opId, entity, entityId, "create", null, JSON.stringify(payload), createdAt);
}

/** A stored operation queued again under `opId`: the same operation, payload and date, pending. */
export function requeuedOperation(opId: string, op: StoredOutboxOperation & { created_at: number }): BatchStatement {
  return pending(opId, op.entity, op.entity_id, op.op_type, op.base_version, op.payload, op.created_at);
}

/**
 * A stored operation queued again: a pending copy under a new random id with its `created_at`
 * kept, so that an order still goes before its payments, the failed row gone, the record pending.
 */
export function requeueStatements(op: StoredOutboxOperation & { created_at: number }): BatchStatement[] {
  const statements: BatchStatement[] = [
    requeuedOperation(crypto.randomUUID(), op),
    { query: "DELETE FROM _outbox WHERE op_id = ?", values: [op.op_id] },
  ];
  if (isPushedEntity(op.entity)) {
    statements.push({ query: `UPDATE ${op.entity} SET _sync_status = 'pending' WHERE id = ?`, values: [op.entity_id] });
  }
  return statements;
}
