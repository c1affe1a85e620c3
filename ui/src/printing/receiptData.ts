// The one receipt record, rendered as ESC/POS bytes or as a page. The till builds it from a sale
// or an order of the history; printing only renders it, and knows nothing of sales.
import { formatReceiptDate } from "../lib/format";
import { capText, RECEIPT_NOTE_MAX } from "./receiptText";

/** Printed when the sale or the order has no known shop. */
export const FALLBACK_SHOP_NAME = "Vorena";

export interface ReceiptLine {
  title: string;
  quantity: number;
  unitPrice: number;
  lineTotal: number;
}

export interface ReceiptAmount {
  label: string;
  amount: number;
}

export interface ReceiptPayment {
  label: string;
  amount: number;
  received: number;
  change: number;
}

export interface ReceiptData {
  reference: string;
  orderId: string;
  /** Unix ms printed on the receipt. */
  createdAt: number;
  shopName: string;
  companyName: string | null;
  /** Display name appended to every amount ("FCFA"); may be empty. */
  currency: string;
  cashier: string | null;
  customer: { name: string; phone: string | null; email: string | null } | null;
  note: string | null;
  lines: ReceiptLine[];
  subtotal: number;
  discounts: ReceiptAmount[];
  /** A withholding tax has a negative amount. */
  taxes: ReceiptAmount[];
  total: number;
  payments: ReceiptPayment[];
  changeTotal: number;
  qrContent: string;
  showQrCode: boolean;
  /** Unix ms of a reprint: the receipt is then marked as a copy. A first print has none. */
  reprintedAt?: number | null;
}

/** Heads a reprinted receipt, so a copy cannot pass for a second purchase. */
export const DUPLICATE_MARK = "DUPLICATA";
export const reprintDateText = (ms: number): string => `Réimprimé le ${formatReceiptDate(ms)}`;

/** Printed on the test ticket of a till that has no shop yet. */
export const TEST_SHOP_NAME = "Ma boutique";

/** The fixed receipt of the printer settings' test, with the shop's name; the QR code says which transport printed it. */
export function testReceipt(transport: string, now: number = Date.now(), shopName: string | null = null): ReceiptData {
  return {
    reference: "#POS_ORDER_TEST",
    orderId: "test",
    createdAt: now,
    shopName: shopName === null || shopName.trim() === "" ? TEST_SHOP_NAME : shopName,
    companyName: null,
    currency: "FCFA",
    cashier: null,
    customer: null,
    note: "Impression de test",
    lines: [{ title: "Article de démonstration", quantity: 1, unitPrice: 1000, lineTotal: 1000 }],
    subtotal: 1000,
    discounts: [],
    taxes: [],
    total: 1000,
    payments: [{ label: "Espèces", amount: 1000, received: 1000, change: 0 }],
    changeTotal: 0,
    qrContent: `test:${transport}`,
    showQrCode: true,
  };
}

const capOrNull = (text: string | null): string | null => (text === null ? null : capText(text));

/**
 * The receipt with every printed text cut to what a receipt can hold: references, names and labels
 * come from the platform and the local database, and a runaway one must not print metres of paper.
 * The QR content is bounded by each code's maker (`qrPayload`).
 */
export function boundReceipt(data: ReceiptData): ReceiptData {
  const customer = data.customer;
  return {
    ...data,
    reference: capText(data.reference),
    shopName: capText(data.shopName),
    companyName: capOrNull(data.companyName),
    currency: capText(data.currency),
    cashier: capOrNull(data.cashier),
    customer: customer
      ? { name: capText(customer.name), phone: capOrNull(customer.phone), email: capOrNull(customer.email) }
      : null,
    note: data.note === null ? null : capText(data.note, RECEIPT_NOTE_MAX),
    lines: data.lines.map((l) => ({ ...l, title: capText(l.title) })),
    discounts: data.discounts.map((d) => ({ ...d, label: capText(d.label) })),
    taxes: data.taxes.map((t) => ({ ...t, label: capText(t.label) })),
    payments: data.payments.map((p) => ({ ...p, label: capText(p.label) })),
  };
}
