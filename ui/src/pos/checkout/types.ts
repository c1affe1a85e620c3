// Shapes of checkout. PaymentEntry travels into receipts and into the payment payloads.

/** One tender taken in the payment dialog. */
export interface PaymentEntry {
  treasuryAccountId: string;
  treasuryAccountLabel: string;
  /** The account's type, "cash" for instance. */
  method: string;
  /** The account's label, as receipts show it. */
  methodLabel: string;
  /** What the tender settles: the amount received, at most what remained due. */
  amount: number;
  amountReceived: number;
  changeAmount: number;
  printReceipt: boolean;
}

/** A stored sale as the screen needs it afterwards. */
export interface SaleResult {
  id: string;
  reference: string;
}
