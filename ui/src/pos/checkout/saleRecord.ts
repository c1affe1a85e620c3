// A sale as the fiscal journal records it: the `sale` record, then one `payment` record per
// tender, for the sale's own batch. Built from what the order rows are written from, so the
// record and the order cannot say different things.
import type { BatchStatement } from "../../bridge/database";
import { journalStatement } from "../journal/journalStatement";
import { taxAmount, type SaleStatements, type SaleStatementsInput } from "./saleStatements";

/** One rate of the sale: what it applies to (without tax) and the tax it makes. */
export interface RateTotal {
  name: string | null;
  rate: number | null;
  base: number;
  amount: number;
}

/**
 * Every tax applies to the cart after its discounts. A sale without tax is one line at rate 0 on
 * its whole total, so the sums of a period always account for every sale.
 */
export function ratesOf(input: Pick<SaleStatementsInput, "totals" | "taxes">): RateTotal[] {
  const { totals, taxes } = input;
  if (taxes.length === 0) return [{ name: null, rate: 0, base: totals.total, amount: 0 }];
  const base = Math.max(0, totals.subtotal - totals.discountTotal);
  return taxes.map((tax) => ({ name: tax.name, rate: tax.rate, base, amount: taxAmount(tax, totals) }));
}

export function saleRecordBody(input: SaleStatementsInput, reference: string): Record<string, unknown> {
  const { cart, totals, tenders } = input;
  return {
    order_id: input.ids.orderId,
    reference,
    at: input.time,
    till: input.deviceCode,
    cashier: input.cashier?.id ?? null,
    cashier_name: input.cashier?.name ?? null,
    customer: cart.customer?.id ?? null,
    customer_name: cart.customer?.name ?? null,
    currency: input.currencyCode,
    lines: cart.items.map((line) => ({
      title: line.title,
      variant_id: line.variantId ?? line.productId,
      quantity: line.quantity,
      unit_price: line.price,
      total: line.price * line.quantity,
    })),
    subtotal: totals.subtotal,
    discount_total: totals.discountTotal,
    tax_total: totals.taxTotal,
    total: totals.total,
    by_rate: ratesOf(input),
    payments: tenders.map((t) => ({ method: t.method, label: t.methodLabel, amount: t.amount })),
  };
}

/** The sale's records, in the order they are numbered: the sale, then its tenders. */
export function saleJournalStatements(input: SaleStatementsInput, sale: Pick<SaleStatements, "reference">): BatchStatement[] {
  const record = (kind: "sale" | "payment", recordedAt: number, body: Record<string, unknown>) =>
    journalStatement({ companyId: input.companyId, deviceCode: input.deviceCode, kind, recordedAt, body });
  return [
    record("sale", input.time, saleRecordBody(input, sale.reference)),
    ...input.tenders.map((tender, index) => {
      // Stamped as the payment row is.
      const at = input.time + index + 1;
      return record("payment", at, {
        payment_id: input.ids.paymentIds[index] ?? null,
        order_id: input.ids.orderId,
        method: tender.method,
        label: tender.methodLabel,
        amount: tender.amount,
        at,
      });
    }),
  ];
}
