// The one receipt record: built from a finished sale, from an order of the history (reprint)
// or for the printer test, then rendered as ESC/POS bytes or as a page.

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
}
