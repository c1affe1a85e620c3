// Sales stored through the real sale path for the day report tests, and the receipt each printed.
import type { Database } from "../../bridge";
import { receiptFromSale, type ReceiptData } from "../../printing/receiptData";
import { cartTotals } from "../cart/pricing";
import { cartWith, line } from "../cart/test-support";
import type { PosDiscount, PosShop, PosTax } from "../cart/types";
import { completedSale } from "../checkout/completedSale";
import { createSale } from "../checkout/createSale";
import { chosenDiscounts, chosenTaxes } from "../checkout/saleStatements";
import type { PaymentEntry } from "../checkout/types";

/** Tables the report reads or the sale writes; each test file empties them before each test. */
export const REPORT_TABLES = ["orders", "order_products", "payments", "_outbox", "pos_counters"] as const;

export const SHOP: PosShop = { id: "s1", companyId: "co1", name: "Akwa", currencyCode: "XAF", currencyName: "FCFA" };

export const VAT: PosTax = { id: "t_vat", name: "TVA 19,25 %", rate: 19.25, fixedAmount: null, isWithholding: false };
export const STAMP: PosTax = { id: "t_stamp", name: "Droit de timbre", rate: null, fixedAmount: 1000, isWithholding: false };
export const WITHHOLDING: PosTax = { id: "t_psa", name: "Précompte 5,5 %", rate: 5.5, fixedAmount: null, isWithholding: true };
export const TEN_PERCENT: PosDiscount = { id: "d_10", title: "Fidélité 10 %", code: null, type: "percentage", value: 10, shopIds: [] };
export const FIVE_HUNDRED_OFF: PosDiscount = { id: "d_500", title: "Bon 500", code: "BON500", type: "fixed_amount", value: 500, shopIds: [] };

export const REFERENCE = { discounts: [TEN_PERCENT, FIVE_HUNDRED_OFF], taxes: [VAT, STAMP, WITHHOLDING] };

export function tenderOf(account: "cash" | "momo", amount: number, received = amount): PaymentEntry {
  const [id, label, method] = account === "cash" ? ["acc-cash", "Espèces", "cash"] : ["acc-momo", "Orange Money", "mobile_money"];
  return {
    treasuryAccountId: id,
    treasuryAccountLabel: label,
    method,
    methodLabel: label,
    amount,
    amountReceived: received,
    changeAmount: received - amount,
    printReceipt: true,
  };
}

export interface SaleSpec {
  lines: { price: number; quantity: number }[];
  discountIds?: string[];
  taxIds?: string[];
  /** The tenders given the sale's total; one cash tender of the total by default. */
  tenders?: (total: number) => PaymentEntry[];
  time: number;
  deviceCode?: string;
  companyId?: string;
}

/** Stores the sale as the till does and gives the receipt its first print would carry. */
export async function storeSale(db: Database, spec: SaleSpec): Promise<ReceiptData> {
  const cart = cartWith(
    spec.lines.map((l, i) => line({ id: `v${i}`, variantId: `v${i}`, title: `Article ${i}`, ...l })),
    { discountIds: spec.discountIds ?? [], taxIds: spec.taxIds ?? [] },
  );
  const totals = cartTotals(cart, REFERENCE);
  const tenders = (spec.tenders ?? ((total) => [tenderOf("cash", total)]))(totals.total);
  const discounts = chosenDiscounts(cart, REFERENCE);
  const taxes = chosenTaxes(cart, REFERENCE);
  const companyId = spec.companyId ?? "co1";
  const sale = await createSale(
    db,
    { companyId, cart, totals, tenders, currencyCode: "XAF", discounts, taxes },
    { now: () => spec.time, deviceCode: () => spec.deviceCode ?? "K7QM" },
  );
  return receiptFromSale(
    completedSale({ sale, shop: SHOP, companyName: null, cashier: null, cart, totals, tenders, discounts, taxes, showQrCode: false }, spec.time),
  );
}
