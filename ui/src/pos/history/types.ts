// One order of the history as the dialog and the reprint read it.

export interface OrderSummaryLine {
  title: string | null;
  price: number;
  quantity: number;
}

export interface OrderSummaryPayment {
  /** The treasury account's label, else the method. */
  label: string;
  amount: number;
}

export interface OrderSummary {
  id: string;
  reference: string;
  status: string;
  source: string;
  currency: string | null;
  subtotal: number;
  discountTotal: number;
  taxTotal: number;
  amount: number;
  billingStatus: string | null;
  shopId: string;
  /** Unix ms. */
  createdAt: number;
  /** 'synced', 'pending' or 'error'. */
  syncStatus: string;
  customerName: string | null;
  note: string | null;
  lines: OrderSummaryLine[];
  payments: OrderSummaryPayment[];
}
