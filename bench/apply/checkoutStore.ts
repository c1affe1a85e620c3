// Runs inside the application window that has synced the large company (bundled by
// bench/run.mjs): times storing sales alone — counter, then the sale's one transaction — through
// the real bridge, and the order history's query alone, so the checkout figures can be split
// between the database and the screen.
import { Database, DATABASE_ADDRESS } from "../../ui/src/bridge";
import { addLine, cartItemFrom, emptyCart } from "../../ui/src/pos/cart/cart";
import { cartTotals } from "../../ui/src/pos/cart/pricing";
import { loadReferenceData } from "../../ui/src/pos/cart/referenceData";
import { findByBarcode } from "../../ui/src/pos/catalogue/catalogue";
import { createSale } from "../../ui/src/pos/checkout/createSale";
import { offeredAccounts } from "../../ui/src/pos/checkout/payment";
import { listOrders } from "../../ui/src/pos/history/orders";
import type { PaymentEntry } from "../../ui/src/pos/checkout/types";

declare global {
  interface Window {
    __vorenaStoreSales(companyId: string, shopId: string, codes: string[]): Promise<{ ms: number[]; history: number[] }>;
  }
}

window.__vorenaStoreSales = async (companyId, shopId, codes) => {
  const db = Database.get(DATABASE_ADDRESS);
  const reference = await loadReferenceData(db, companyId);
  const shop = reference.shops.find((s) => s.id === shopId)!;
  const [first, second] = offeredAccounts(reference.treasuryAccounts, shopId);
  const ms: number[] = [];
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
    const started = performance.now();
    await createSale(db, {
      companyId, cart, totals, tenders: [tender(first, half), tender(second ?? first, totals.total - half)],
      currencyCode: shop.currencyCode, discounts: [], taxes: [],
    });
    ms.push(performance.now() - started);
  }
  const history: number[] = [];
  for (let i = 0; i < 5; i++) {
    const started = performance.now();
    await listOrders(db, companyId, "");
    history.push(performance.now() - started);
  }
  return { ms, history };
};
