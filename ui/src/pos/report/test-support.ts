// Sales stored through the real sale path for the day report tests, and the receipt each printed.
import { createHash } from "node:crypto";
import type { Database } from "../../bridge";
import type { ReceiptData } from "../../printing/receiptData";
import { receiptFromSale } from "../checkout/receiptFromSale";
import { cartTotals } from "../cart/pricing";
import { cartWith, line } from "../cart/test-support";
import type { PosDiscount, PosShop, PosTax } from "../cart/types";
import { completedSale } from "../checkout/completedSale";
import { createSale, nextCounterValue, saleIds } from "../checkout/createSale";
import { chosenDiscounts, chosenTaxes, saleStatements, type SaleStatementsInput } from "../checkout/saleStatements";
import type { Signed } from "../journal/journalCommands";
import { saleJournalStatements } from "../checkout/saleRecord";
import type { PaymentEntry } from "../checkout/types";

/** Tables the report reads or the sale writes; each test file empties them before each test. */
export const REPORT_TABLES = ["orders", "order_products", "payments", "_outbox", "pos_counters"] as const;

/** A company id of its own per test: journal records and closings are never deleted. */
export const freshCompany = (name: string): string => `co-${name}-${process.pid}-${Date.now()}-${Math.random().toString(36).slice(2, 8)}`;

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

/**
 * Stores the sale as the till does, with its sale record in the sale's own batch; the amount
 * returned is the order's total.
 */
export async function storeJournaledSale(db: Database, spec: SaleSpec): Promise<{ reference: string; total: number; orderId: string }> {
  const cart = cartWith(
    spec.lines.map((l, i) => line({ id: `v${i}`, variantId: `v${i}`, title: `Article ${i}`, ...l })),
    { discountIds: spec.discountIds ?? [], taxIds: spec.taxIds ?? [] },
  );
  const totals = cartTotals(cart, REFERENCE);
  const tenders = (spec.tenders ?? ((total) => [tenderOf("cash", total)]))(totals.total);
  const companyId = spec.companyId ?? "co1";
  const deviceCode = spec.deviceCode ?? "K7QM";
  const counter = await nextCounterValue(db, companyId);
  const input: SaleStatementsInput = {
    companyId, cart, totals, tenders, currencyCode: "XAF",
    discounts: chosenDiscounts(cart, REFERENCE), taxes: chosenTaxes(cart, REFERENCE),
    deviceCode, counter, time: spec.time, ids: saleIds(spec.time, cart.items.length, tenders.length),
  };
  const sale = saleStatements(input);
  await db.executeBatch([
    ...sale.statements,
    ...saleJournalStatements(input, sale),
  ]);
  return { reference: sale.reference, total: totals.total, orderId: input.ids.orderId };
}

/** A signer for tests: a text's signature is a digest of it, under a fixed key. */
export const TEST_KEY = { publicKey: "dGVzdC1wdWJsaWMta2V5LW9mLXRoaXMtdGlsbC0wMDA=", fingerprint: "3F2A 9C01 B7E4 5D68" };
export async function testSign(text: string): Promise<Signed> {
  const digest = createHash("sha512").update(text).digest("base64");
  return { signature: digest, ...TEST_KEY };
}
