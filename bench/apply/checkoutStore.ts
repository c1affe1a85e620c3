// Runs inside the application window that has synced the large company (bundled by
// bench/run.mjs): times storing sales alone — counter, then the sale's one transaction — through
// the real bridge, and the order history's query alone, so the checkout figures can be split
// between the database and the screen; then the sale's transaction with its journal records beside
// the same transaction without them, what the fiscal journal costs a sale.
import { Database, DATABASE_ADDRESS } from "../../ui/src/bridge";
import { addLine, cartItemFrom, emptyCart } from "../../ui/src/pos/cart/cart";
import { cartTotals } from "../../ui/src/pos/cart/pricing";
import { loadReferenceData } from "../../ui/src/pos/cart/referenceData";
import { findByBarcode } from "../../ui/src/pos/catalogue/catalogue";
import { createSale, nextCounterValue, saleIds } from "../../ui/src/pos/checkout/createSale";
import { saleJournalStatements } from "../../ui/src/pos/checkout/saleRecord";
import { saleStatements } from "../../ui/src/pos/checkout/saleStatements";
import type { Cart, CartTotals } from "../../ui/src/pos/cart/types";
import { posDeviceCode } from "../../ui/src/pos/ids";
import { offeredAccounts } from "../../ui/src/pos/checkout/payment";
import { listOrders } from "../../ui/src/pos/history/orders";
import type { PaymentEntry } from "../../ui/src/pos/checkout/types";

declare global {
  interface Window {
    __vorenaStoreSales(companyId: string, shopId: string, codes: string[]): Promise<{ ms: number[]; history: number[]; journal: { with: number[]; without: number[] } }>;
  }
}

window.__vorenaStoreSales = async (companyId, shopId, codes) => {
  const db = Database.get(DATABASE_ADDRESS);
  const reference = await loadReferenceData(db, companyId);
  const shop = reference.shops.find((s) => s.id === shopId)!;
  const [first, second] = offeredAccounts(reference.treasuryAccounts, shopId);
  const ms: number[] = [];
  const sold: { cart: Cart; totals: CartTotals; tenders: PaymentEntry[] }[] = [];
  for (let sale = 0; sale * 5 < codes.length; sale++) {
    let cart = emptyCart(shopId);
    for (const code of codes.slice(sale * 5, sale * 5 + 5)) {
      const item = await findByBarcode(db, code, shopId);
      if (item) cart = addLine(cart, cartItemFrom(item), false).cart;
    }
    const totals = cartTotals(cart, reference);
    const half = Math.floor(totals.total / 2);
    const tender = (account: typeof first, amount: number): PaymentEntry => ({
      treasuryAccountId: account!.id, treasuryAccountLabel: account!.label, method: account!.type, methodLabel: account!.label,
      amount, amountReceived: amount, changeAmount: 0, printReceipt: false,
    });
    const tenders = [tender(first, half), tender(second ?? first, totals.total - half)];
    sold.push({ cart, totals, tenders });
    const started = performance.now();
    await createSale(db, { companyId, cart, totals, tenders, currencyCode: shop.currencyCode, discounts: [], taxes: [] });
    ms.push(performance.now() - started);
  }
  // The same carts again, each stored once with its records and once without, in turns so that
  // neither always comes first; only the sale's one transaction is timed.
  const journal = { with: [] as number[], without: [] as number[] };
  const deviceCode = posDeviceCode();
  for (const [i, { cart, totals, tenders }] of sold.entries()) {
    for (const withRecords of i % 2 === 0 ? [true, false] : [false, true]) {
      const time = Date.now();
      const input = { companyId, cart, totals, tenders, currencyCode: shop.currencyCode, discounts: [], taxes: [],
        deviceCode, counter: await nextCounterValue(db, companyId), time, ids: saleIds(time, cart.items.length, tenders.length) };
      const sale = saleStatements(input);
      const batch = withRecords ? [...sale.statements, ...saleJournalStatements(input, sale)] : sale.statements;
      const started = performance.now();
      await db.executeBatch(batch);
      (withRecords ? journal.with : journal.without).push(performance.now() - started);
    }
  }
  const history: number[] = [];
  for (let i = 0; i < 5; i++) {
    const started = performance.now();
    await listOrders(db, companyId, "");
    history.push(performance.now() - started);
  }
  return { ms, history, journal };
};
