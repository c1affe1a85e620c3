// A receipt printed again from the history: what the order still knows, with the totals as the
// order stored them rather than recomputed, marked as a copy, and the copy recorded in the fiscal
// journal before it prints, so no duplicate ever leaves the till unrecorded.
import type { Database } from "../../bridge/database";
import type { PrintOutcome } from "../../printing/printReceipt";
import { FALLBACK_SHOP_NAME, type ReceiptData } from "../../printing/receiptData";
import type { PosShop } from "../cart/types";
import { journalStatement } from "../journal/journalStatement";
import { DISCOUNTS_LABEL, TAXES_LABEL, UNTITLED_LINE, lineTotal } from "./display";
import type { OrderSummary } from "./types";

export interface ReprintContext {
  /** The order's shop, when it is one of the loaded shops. */
  shop: PosShop | null;
  companyName: string | null;
  cashier: string | null;
  showQrCode: boolean;
  /** When the copy is printed: it is marked DUPLICATA with this date. */
  reprintedAt: number;
}

/** Only an order with its lines can be printed again. */
export const canReprint = (order: Pick<OrderSummary, "lines">): boolean => order.lines.length > 0;

export function reprintReceiptData(order: OrderSummary, { shop, companyName, cashier, showQrCode, reprintedAt }: ReprintContext): ReceiptData {
  return {
    reference: order.reference,
    orderId: order.id,
    createdAt: order.createdAt,
    shopName: shop?.name ?? FALLBACK_SHOP_NAME,
    companyName,
    currency: shop?.currencyName ?? order.currency ?? "",
    cashier,
    customer: order.customerName !== null ? { name: order.customerName, phone: null, email: null } : null,
    note: order.note,
    lines: order.lines.map((l) => ({
      title: l.title ?? UNTITLED_LINE,
      quantity: l.quantity,
      unitPrice: l.price,
      lineTotal: lineTotal(l),
    })),
    subtotal: order.subtotal,
    discounts: order.discountTotal !== 0 ? [{ label: DISCOUNTS_LABEL, amount: order.discountTotal }] : [],
    taxes: order.taxTotal !== 0 ? [{ label: TAXES_LABEL, amount: order.taxTotal }] : [],
    total: order.amount,
    payments: order.payments.map((p) => ({ label: p.label, amount: p.amount, received: p.amount, change: 0 })),
    changeTotal: 0,
    qrContent: order.reference,
    showQrCode,
    reprintedAt,
  };
}

export const REPRINT_UNRECORDED = "Impossible d'enregistrer la réimpression.";

/** Who prints the copy, on which till of which company. */
export interface Reprinter {
  companyId: string;
  deviceCode: string;
  userId: string | null;
  userName: string | null;
}

/**
 * Records the copy in the journal, then prints it marked DUPLICATA with the same time. A record
 * that cannot be written stops the print: the failure is the caller's to show.
 */
export async function reprintOrder(
  db: Database,
  order: OrderSummary,
  context: Omit<ReprintContext, "reprintedAt">,
  who: Reprinter,
  print: (data: ReceiptData) => Promise<PrintOutcome>,
  now: () => number = Date.now,
): Promise<PrintOutcome> {
  // A copy nobody could record is not printed.
  if (!who.companyId || !who.deviceCode) throw new Error(REPRINT_UNRECORDED);
  const at = now();
  await db.executeBatch([
    journalStatement({
      companyId: who.companyId,
      deviceCode: who.deviceCode,
      kind: "reprint",
      recordedAt: at,
      body: { order_id: order.id, reference: order.reference, at, by: who.userId, by_name: who.userName },
    }),
  ]);
  return print(reprintReceiptData(order, { ...context, reprintedAt: at }));
}
