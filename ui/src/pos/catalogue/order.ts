// The catalogue's order on screen. SQLite only folds ASCII case, so it would put "Bâtons" after
// "Brochettes" and every "É…" after "Z…": the lines it returns are put in French order here.
import { compareFrench } from "../../lib/collation";
import type { CatalogItem } from "./types";

const outOfStock = (item: CatalogItem) => item.followStock && (item.stockQuantity ?? 0) <= 0;

/**
 * Sellable lines first, then those out of stock; within each, by product title in French order,
 * the lines of one product kept together. The sort is stable: a product's variants keep the
 * order they came in (their position).
 */
export function inCatalogueOrder(items: readonly CatalogItem[]): CatalogItem[] {
  return [...items].sort(
    (a, b) =>
      Number(outOfStock(a)) - Number(outOfStock(b)) ||
      compareFrench(a.productTitle, b.productTitle) ||
      (a.productId < b.productId ? -1 : a.productId > b.productId ? 1 : 0),
  );
}
