import type { Statement } from "../types";
import { firstText, toAmount, toJsonArray, toJsonObject, toOwner, toText } from "./conversions";
import { createEntityHandler, isSnapshot, type EntityHandler, type Resolved, type Snapshot } from "./handler";
import { syncedTable } from "./upsert";

// The stored metadata and taxes survive a snapshot that has none: they may hold what only this
// device knows.
const ordersTable = syncedTable(
  "orders",
  [
    "id",
    "company_id",
    "shop_id",
    "customer_id",
    "customer_name",
    "reference",
    "status",
    "currency",
    "subtotal",
    "discount_total",
    "tax_total",
    "amount",
    "source",
    "billing_status",
    "metadata",
    "taxes",
    "created_at",
    "updated_at",
  ] as const,
  ["metadata", "taxes"],
);

/** The snapshot's taxes when it lists at least one; an empty or missing list keeps what is stored. */
export function orderTaxes(snapshot: Snapshot): string | null {
  const taxes = Array.isArray(snapshot.taxes) ? snapshot.taxes.filter(isSnapshot) : [];
  return taxes.length > 0 ? toJsonArray(taxes) : null;
}

const DELETE_LINES = "DELETE FROM order_products WHERE order_id = ?";
const UPSERT_LINE =
  "INSERT INTO order_products (id, order_id, product_id, variant_id, title, price, quantity, metadata, created_at) " +
  "VALUES (?, ?, ?, ?, ?, ?, ?, NULL, ?) ON CONFLICT(id) DO UPDATE SET order_id = excluded.order_id, " +
  "product_id = excluded.product_id, variant_id = excluded.variant_id, title = excluded.title, " +
  "price = excluded.price, quantity = excluded.quantity";

/**
 * The order's lines when the snapshot has at least one usable line (an object with a product
 * id): the stored lines are replaced by them. Without any, the stored lines stay, since a
 * snapshot may simply not carry them.
 */
export function orderLines(orderId: string, createdAt: number, snapshot: Snapshot, context: Resolved): Statement[] {
  const lines = (Array.isArray(snapshot.products) ? snapshot.products : []).filter(
    (line): line is Snapshot => isSnapshot(line) && firstText(line.product_id) !== null,
  );
  if (lines.length === 0) return [];
  return [
    { query: DELETE_LINES, values: [orderId] },
    ...lines.map((line) => {
      const productId = toText(line.product_id) as string;
      return {
        query: UPSERT_LINE,
        values: [
          firstText(line.id) ?? context.newId(),
          orderId,
          productId,
          firstText(line.variant_id) ?? productId,
          toText(line.title),
          toAmount(line.price),
          toAmount(line.quantity),
          createdAt,
        ],
      };
    }),
  ];
}

export const ordersHandler: EntityHandler = createEntityHandler({
  entity: "orders",
  table: ordersTable,
  map: (s, id, context) => {
    const now = context.now();
    return {
      id,
      company_id: toOwner(s.company_id),
      shop_id: toOwner(s.shop_id),
      customer_id: toText(s.customer_id),
      customer_name: toText(s.customer_name),
      reference: toText(s.reference) ?? id,
      status: toText(s.status) ?? "pending",
      currency: toText(s.currency),
      subtotal: toAmount(s.subtotal),
      discount_total: toAmount(s.discount_total),
      tax_total: toAmount(s.tax_total),
      amount: toAmount(s.amount),
      source: toText(s.source) ?? "Online",
      billing_status: toText(s.billing_status),
      metadata: toJsonObject(s.metadata),
      taxes: orderTaxes(s),
      // Both are NOT NULL: a missing time is the time of the pull.
      created_at: toAmount(s.created_at) || now,
      updated_at: toAmount(s.updated_at) || now,
    };
  },
  afterUpsert: (row, s, _change, context) => orderLines(row.id as string, row.created_at as number, s, context),
});
