// The discount and tax pickers: what is offered, how each entry reads, search and choice.
import { formatAmount } from "../../lib/format";
import { hasFixedAmount, isPercentDiscount } from "./pricing";
import type { Cart, PosDiscount, PosTax } from "./types";

/** Discounts of the shop: those listing it and those valid in every shop. */
export function offeredDiscounts(discounts: readonly PosDiscount[], shopId: string | null): PosDiscount[] {
  return discounts.filter((d) => d.shopIds.length === 0 || (shopId !== null && d.shopIds.includes(shopId)));
}

function discountValueText(d: PosDiscount): string {
  return isPercentDiscount(d) ? `${formatAmount(d.value)}%` : formatAmount(d.value);
}

/** "SOLDES · 10%": the code when there is one, and the value. */
export function discountDetail(d: PosDiscount): string {
  return [d.code ?? "", discountValueText(d)].filter((part) => part.trim() !== "").join(" · ");
}

/** "18%", "500" or "500 · Retenue". */
export function taxDetail(t: PosTax): string {
  const amount = hasFixedAmount(t) ? formatAmount(t.fixedAmount) : `${formatAmount(t.rate ?? 0)}%`;
  return t.isWithholding ? `${amount} · Retenue` : amount;
}

/**
 * Lower case without accents, one plain space for any run of spaces: "remise" finds "Rémise",
 * and "1 000" typed finds the amount shown with a narrow no-break space.
 */
function folded(text: string): string {
  return text.normalize("NFD").replace(/\p{M}/gu, "").replace(/\s+/g, " ").toLowerCase();
}

function matching<T>(list: readonly T[], query: string, fields: (entry: T) => (string | number | null)[]): T[] {
  const q = folded(query.trim());
  if (q === "") return [...list];
  return list.filter((entry) =>
    fields(entry).some((field) => field !== null && folded(String(field)).includes(q)),
  );
}

/** By title, code, type and value (as typed, "1000", or as shown, "1 000"). */
export function searchDiscounts(list: readonly PosDiscount[], query: string): PosDiscount[] {
  return matching(list, query, (d) => [d.title, d.code, d.type, d.value, discountValueText(d)]);
}

/** By name, rate, fixed amount and the line shown for it. */
export function searchTaxes(list: readonly PosTax[], query: string): PosTax[] {
  return matching(list, query, (t) => [t.name, t.rate, t.fixedAmount, taxDetail(t)]);
}

/** One discount at most: another replaces it, the chosen one again removes it. */
export function toggleDiscount(cart: Cart, id: string): Cart {
  return { ...cart, discountIds: cart.discountIds.includes(id) ? [] : [id] };
}

export function toggleTax(cart: Cart, id: string): Cart {
  const taxIds = cart.taxIds.includes(id) ? cart.taxIds.filter((t) => t !== id) : [...cart.taxIds, id];
  return { ...cart, taxIds };
}
