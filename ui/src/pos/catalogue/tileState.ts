// What a catalogue tile shows about stock and the cart.
import { initials } from "../../lib/format";

export const LOW_STOCK_THRESHOLD = 5;
export const OUT_OF_STOCK_BADGE = "Rupture";
export const OUT_OF_STOCK_TOOLTIP = "Rupture de stock";

export interface TileState {
  outOfStock: boolean;
  disabled: boolean;
  /** The stock to show in the low-stock badge, or null for no badge. */
  lowStock: number | null;
  inCart: number;
}

/** The tile's state given the quantity of that line (or product) already in the cart. */
export function tileState(
  stock: { followStock: boolean; stockQuantity: number | null },
  cartQuantity: number,
  allowNegativeStock: boolean,
): TileState {
  const quantity = stock.stockQuantity ?? 0;
  const outOfStock = stock.followStock && quantity <= cartQuantity;
  const low = stock.followStock && cartQuantity < quantity && quantity <= LOW_STOCK_THRESHOLD;
  return {
    outOfStock,
    disabled: outOfStock && !allowNegativeStock,
    lowStock: low ? Math.max(0, quantity) : null,
    inCart: cartQuantity > 0 ? cartQuantity : 0,
  };
}

export function lowStockText(stock: number): string {
  return `${stock} en stock`;
}

/** The placeholder behind a tile's image: initials of the first two words. */
export function tileInitials(productTitle: string): string {
  return initials(productTitle) || "PR";
}
