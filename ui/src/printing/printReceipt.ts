// Where checkout and the order history hand receipts over to printing. Both are called without
// being awaited by the sale: a receipt that cannot be printed never undoes a stored sale.
import type { CompletedSale } from "../pos/checkout/completedSale";
import type { ReceiptData } from "./receiptData";

/** Prints the receipt of a sale just stored. Not wired to a printer yet: it prints nothing. */
export async function printSaleReceipt(_sale: CompletedSale): Promise<void> {}

/** Prints a receipt already built, a reprint from the history for instance. Not wired yet either. */
export async function printOrderReceipt(_data: ReceiptData): Promise<void> {}
