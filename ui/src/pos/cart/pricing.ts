// The one computation of a cart's totals: the cart panel, the payment dialog and the receipts
// all price through it. Amounts are the shop currency's major unit and are not rounded.
import type { Cart, CartTotals, PosDiscount, PosReferenceData, PosTax } from "./types";

export function isPercentDiscount(discount: Pick<PosDiscount, "type">): boolean {
  return (discount.type ?? "").toLowerCase().includes("percent");
}

/** A fixed amount of 0 is what the platform stores for a rate tax, so it does not hide the rate. */
export function hasFixedAmount(tax: Pick<PosTax, "fixedAmount">): tax is PosTax & { fixedAmount: number } {
  return tax.fixedAmount !== null && tax.fixedAmount !== 0;
}

/** The chosen entries found in the list, each once, in the order chosen. */
function chosen<T extends { id: string }>(ids: readonly string[], list: readonly T[]): T[] {
  return [...new Set(ids)].flatMap((id) => list.filter((entry) => entry.id === id).slice(0, 1));
}

export function cartTotals(cart: Cart, ref: Pick<PosReferenceData, "discounts" | "taxes">): CartTotals {
  const subtotal = cart.items.reduce((sum, line) => sum + line.price * line.quantity, 0);
  const discountSum = chosen(cart.discountIds, ref.discounts).reduce(
    (sum, d) => sum + (isPercentDiscount(d) ? (subtotal * d.value) / 100 : d.value),
    0,
  );
  const net = Math.max(0, subtotal - discountSum);
  const taxTotal = chosen(cart.taxIds, ref.taxes).reduce((sum, t) => {
    const amount = hasFixedAmount(t) ? t.fixedAmount : (net * (t.rate ?? 0)) / 100;
    return t.isWithholding ? sum - amount : sum + amount;
  }, 0);
  return {
    subtotal,
    discountTotal: Math.min(subtotal, discountSum),
    taxTotal,
    total: Math.max(0, net + taxTotal),
  };
}
