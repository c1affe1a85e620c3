// Which shop the till sells for: the last one chosen on this machine, else the first.
import { readStored, writeStored } from "../../lib/storage";
import type { Cart, PosShop } from "./types";

const STORAGE_PREFIX = "selectedShopId_";

export function readStoredShopId(companyId: string): string | null {
  return readStored(STORAGE_PREFIX + companyId);
}

/** Not remembered when storage refuses it: the first shop is offered next time. */
export function storeShopId(companyId: string, shopId: string): void {
  writeStored(STORAGE_PREFIX + companyId, shopId);
}

export function pickShop(shops: readonly PosShop[], storedId: string | null): PosShop | null {
  return shops.find((s) => s.id === storedId) ?? shops[0] ?? null;
}

/** By name and currency code, ignoring case and accents. */
export function searchShops(shops: readonly PosShop[], query: string): PosShop[] {
  const fold = (t: string) => t.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();
  const q = fold(query.trim());
  if (q === "") return [...shops];
  return shops.filter((s) => fold(s.name).includes(q) || fold(s.currencyCode).includes(q));
}

/** The cart's shop is not (or no longer) among the loaded shops. */
export function cartShopMissing(shops: readonly PosShop[], cart: Cart): boolean {
  return !shops.some((s) => s.id === cart.shopId);
}

/**
 * After a sync: the shop to switch to when the cart's shop is gone and the cart is empty (the
 * stored one when still present, else the first); null when the cart stays as it is.
 */
export function shopAfterSync(shops: readonly PosShop[], cart: Cart, storedId: string | null): PosShop | null {
  if (!cartShopMissing(shops, cart) || cart.items.length > 0) return null;
  return pickShop(shops, storedId);
}
