// The products view: variants gathered under their product, in catalogue order.
import type { CatalogItem, CatalogProductGroup } from "./types";

export type CatalogTile = { kind: "item"; item: CatalogItem } | { kind: "group"; group: CatalogProductGroup };

/** A line can be sold right now: it does not follow stock, or has some. */
export function sellableNow(item: Pick<CatalogItem, "followStock" | "stockQuantity">): boolean {
  return !item.followStock || (item.stockQuantity ?? 0) > 0;
}

function groupOf(variants: CatalogItem[]): CatalogProductGroup {
  const first = variants[0]!;
  const followStock = variants.every((v) => v.followStock);
  return {
    productId: first.productId,
    title: first.productTitle,
    imageSrc: variants.find((v) => v.imageSrc !== null)?.imageSrc ?? null,
    minPrice: Math.min(...variants.map((v) => v.price)),
    followStock,
    stockQuantity: followStock ? variants.reduce((sum, v) => sum + (v.stockQuantity ?? 0), 0) : null,
    variants,
  };
}

/** One group per product, in the order each product is first met. */
export function groupByProduct(items: readonly CatalogItem[]): CatalogProductGroup[] {
  const byProduct = new Map<string, CatalogItem[]>();
  for (const item of items) {
    const variants = byProduct.get(item.productId);
    if (variants) variants.push(item);
    else byProduct.set(item.productId, [item]);
  }
  return [...byProduct.values()].map(groupOf);
}

/** The grid's tiles: every line in the variants view; in the products view, one per product. */
export function catalogueTiles(items: readonly CatalogItem[], productsView: boolean): CatalogTile[] {
  if (!productsView) return items.map((item) => ({ kind: "item", item }));
  return groupByProduct(items).map((group): CatalogTile =>
    group.variants.length === 1 ? { kind: "item", item: group.variants[0]! } : { kind: "group", group },
  );
}

/** The variant picker's two lists, each in catalogue order. */
export function splitVariantsForPicker(group: Pick<CatalogProductGroup, "variants">): {
  sellable: CatalogItem[];
  outOfStock: CatalogItem[];
} {
  return {
    sellable: group.variants.filter(sellableNow),
    outOfStock: group.variants.filter((v) => !sellableNow(v)),
  };
}

export function variantPickerText(count: number): string {
  return `${count} variantes — choisissez celle à ajouter au panier.`;
}
