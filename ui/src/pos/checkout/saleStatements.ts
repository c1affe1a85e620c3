// A sale as rows and queued operations: the order, its lines with their stock decrements, the
// order's 'create', then each payment and its 'create'. Pure: ids, counter and time come in.
import type { BatchStatement } from "../../bridge/database";
import { createOperation, type BillingStatus, type OrderPayload, type OrderProductPayload, type PaymentPayload } from "../../sync/outbox";
import { hasFixedAmount } from "../cart/pricing";
import type { Cart, CartItem, CartTotals, PosDiscount, PosReferenceData, PosTax } from "../cart/types";
import { orderReference } from "../ids";
import type { PaymentEntry } from "./types";

export interface SaleIds {
  orderId: string;
  orderOpId: string;
  /** One per cart line, in cart order. */
  lineIds: string[];
  /** One per tender, in tender order. */
  paymentIds: string[];
  paymentOpIds: string[];
}

/** What is sold: the cart, its totals and tenders, and what they are priced against. */
export interface SaleContent {
  companyId: string;
  cart: Cart;
  totals: CartTotals;
  tenders: readonly PaymentEntry[];
  /** The shop's currency code. */
  currencyCode: string;
  /** The chosen discounts and taxes as found in the reference data (`chosenDiscounts`, `chosenTaxes`). */
  discounts: readonly PosDiscount[];
  taxes: readonly PosTax[];
  /** The signed-in user who sells, as the fiscal journal names them. */
  cashier?: { id: string | null; name: string | null };
}

export interface SaleStatementsInput extends SaleContent {
  deviceCode: string;
  counter: number;
  /** Sale time, unix ms; tender i is stamped time + i. */
  time: number;
  ids: SaleIds;
}

export interface SaleStatements {
  reference: string;
  orderPayload: OrderPayload;
  paymentPayloads: PaymentPayload[];
  statements: BatchStatement[];
}

/** Entries chosen by id, each once, in the order chosen; ids no longer in the list are skipped. */
function chosen<T extends { id: string }>(ids: readonly string[], list: readonly T[]): T[] {
  return [...new Set(ids)].flatMap((id) => list.filter((entry) => entry.id === id).slice(0, 1));
}

export function chosenDiscounts(cart: Cart, ref: Pick<PosReferenceData, "discounts">): PosDiscount[] {
  return chosen(cart.discountIds, ref.discounts);
}

export function chosenTaxes(cart: Cart, ref: Pick<PosReferenceData, "taxes">): PosTax[] {
  return chosen(cart.taxIds, ref.taxes);
}

/**
 * "paid" once the tenders cover the total. Tender amounts are what remained due, computed by
 * subtraction, so their sum may miss the total by a rounding error of the last digits.
 */
export function billingStatus(tenders: readonly PaymentEntry[], total: number): BillingStatus {
  const paid = tenders.reduce((sum, t) => sum + t.amount, 0);
  return paid >= total - Math.abs(total) * 1e-12 ? "paid" : "partially_paid";
}

/** A tax as the order carries it: withholding ones count against the total. */
export function taxAmount(tax: PosTax, totals: Pick<CartTotals, "subtotal" | "discountTotal">): number {
  const amount = hasFixedAmount(tax)
    ? tax.fixedAmount
    : (Math.max(0, totals.subtotal - totals.discountTotal) * (tax.rate ?? 0)) / 100;
  return tax.isWithholding && amount !== 0 ? -amount : amount;
}

function productPayload(line: CartItem): OrderProductPayload {
  const entry: OrderProductPayload = {
    product_id: line.productId,
    variant_id: line.variantId,
    title: line.title,
    price: line.price,
    quantity: line.quantity,
  };
  if (line.productType) entry.type = line.productType;
  if (line.service?.id) entry.service_id = line.service.id;
  if (line.professionals && line.professionals.length > 0) {
    entry.professionals = line.professionals.map((p) => ({
      user_id: p.userId,
      label: p.label,
      start_datetime: p.startDatetime,
    }));
  }
  if (line.selectedOptions && line.selectedOptions.length > 0) {
    entry.metadata = {
      options: line.selectedOptions.map((o) => ({
        menu_id: o.menuId,
        menu_name: o.menuName,
        option_id: o.optionId,
        option_name: o.optionName,
        price_adjustment: o.priceAdjustment,
      })),
    };
  }
  return entry;
}

export function orderPayload(input: SaleStatementsInput, reference: string): OrderPayload {
  const { cart, totals, tenders } = input;
  const first = tenders[0];
  return {
    id: input.ids.orderId,
    company_id: input.companyId,
    shop_id: cart.shopId,
    customer_id: cart.customer?.id ?? null,
    customerId: cart.customer?.id ?? "",
    reference,
    status: "pending",
    state: "invoice",
    source: "POS",
    currency: input.currencyCode,
    amount: totals.total,
    products: cart.items.map(productPayload),
    discounts: input.discounts.map((d) => ({
      id: d.id,
      code: d.code,
      title: d.title,
      discount_type: d.type,
      discount_value: d.value,
      amount: totals.discountTotal,
    })),
    taxes: input.taxes.map((t) => ({
      id: t.id,
      name: t.name,
      rate: t.rate,
      fixed_amount: t.fixedAmount,
      is_withholding: t.isWithholding,
      amount: taxAmount(t, totals),
    })),
    metadata: { note: cart.note, print_receipt: tenders.some((t) => t.printReceipt), offline_reference: reference },
    billing: {
      treasury_account_id: first?.treasuryAccountId ?? null,
      treasury_account_label: first?.treasuryAccountLabel ?? null,
      // The account id again; each payment carries the account's type as its method.
      method: first?.treasuryAccountId ?? null,
      subtotal: totals.subtotal,
      discount_total: totals.discountTotal,
      tax_total: totals.taxTotal,
      total: totals.total,
      status: billingStatus(tenders, totals.total),
    },
  };
}

function paymentPayload(input: SaleStatementsInput, tender: PaymentEntry, id: string, reference: string): PaymentPayload {
  return {
    id,
    order_id: input.ids.orderId,
    company_id: input.companyId,
    shop_id: input.cart.shopId,
    amount: tender.amount,
    method: tender.method,
    treasury_account_id: tender.treasuryAccountId,
    treasury_account_label: tender.treasuryAccountLabel,
    metadata: {
      amount_received: tender.amountReceived,
      change_amount: tender.changeAmount,
      method_label: tender.methodLabel,
      offline_reference: reference,
    },
  };
}

const INSERT_ORDER =
  "INSERT INTO orders (id, company_id, shop_id, customer_id, customer_name, reference, status, currency, " +
  "subtotal, discount_total, tax_total, amount, source, billing_status, metadata, taxes, created_at, updated_at, " +
  "_local_updated_at, _sync_status) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

const INSERT_LINE =
  "INSERT INTO order_products (id, order_id, product_id, variant_id, title, price, quantity, metadata, created_at) " +
  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";

const DECREMENT_STOCK =
  "UPDATE product_variants SET stock_quantity = MAX(0, COALESCE(stock_quantity, 0) - ?) WHERE id = ?";

const INSERT_PAYMENT =
  "INSERT INTO payments (id, order_id, company_id, shop_id, treasury_account_id, treasury_account_label, method, " +
  "amount, metadata, created_at, updated_at, _local_updated_at, _sync_status) " +
  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

function requireIds(label: string, ids: readonly string[], count: number): void {
  if (ids.length < count) throw new Error(`sale: ${count} ${label} needed, ${ids.length} given`);
}

export function saleStatements(input: SaleStatementsInput): SaleStatements {
  const { cart, totals, tenders, ids, time: t } = input;
  requireIds("line ids", ids.lineIds, cart.items.length);
  requireIds("payment ids", ids.paymentIds, tenders.length);
  requireIds("payment operation ids", ids.paymentOpIds, tenders.length);

  const reference = orderReference(input.deviceCode, input.counter);
  const order = orderPayload(input, reference);
  const statements: BatchStatement[] = [
    {
      query: INSERT_ORDER,
      values: [
        ids.orderId,
        input.companyId,
        cart.shopId,
        cart.customer?.id ?? null,
        cart.customer?.name ?? null,
        reference,
        "pending",
        input.currencyCode,
        totals.subtotal,
        totals.discountTotal,
        totals.taxTotal,
        totals.total,
        "POS",
        order.billing.status,
        JSON.stringify(order.metadata),
        JSON.stringify(order.taxes),
        t,
        t,
        t,
        "pending",
      ],
    },
  ];

  cart.items.forEach((line, i) => {
    statements.push({
      query: INSERT_LINE,
      values: [
        ids.lineIds[i] as string,
        ids.orderId,
        line.productId,
        line.variantId ?? line.productId,
        line.title,
        line.price,
        line.quantity,
        null,
        t,
      ],
    });
    // Configured and booked lines carry composite ids: the stock is the variant's.
    if (line.followStock && line.variantId !== null) {
      statements.push({ query: DECREMENT_STOCK, values: [line.quantity, line.variantId] });
    }
  });

  statements.push(createOperation(ids.orderOpId, "orders", ids.orderId, order, t));

  // Payments are stamped after the order, one millisecond apart, so the push sends the order first.
  const paymentPayloads = tenders.map((tender, index) => {
    const at = t + index + 1;
    const id = ids.paymentIds[index] as string;
    const payload = paymentPayload(input, tender, id, reference);
    statements.push(
      {
        query: INSERT_PAYMENT,
        values: [
          id,
          ids.orderId,
          input.companyId,
          cart.shopId,
          tender.treasuryAccountId,
          tender.treasuryAccountLabel,
          tender.method,
          tender.amount,
          JSON.stringify(payload.metadata),
          at,
          at,
          at,
          "pending",
        ],
      },
      createOperation(ids.paymentOpIds[index] as string, "payments", id, payload, at),
    );
    return payload;
  });

  return { reference, orderPayload: order, paymentPayloads, statements };
}
