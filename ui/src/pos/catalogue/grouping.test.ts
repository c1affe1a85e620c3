import { describe, expect, it } from "vitest";
import { catalogueTiles, groupByProduct, sellableNow, splitVariantsForPicker, variantPickerText } from "./grouping";
import type { CatalogItem } from "./types";

const item = (id: string, productId: string, extra: Partial<CatalogItem> = {}): CatalogItem => ({
  id, productId, variantId: id, companyId: null, productTitle: `Produit ${productId}`, variantTitle: id,
  title: id, description: null, price: 100, sku: null, barcode: null, imageSrc: null, followStock: false,
  stockQuantity: null, productType: null, menus: [], service: null, ...extra,
});

describe("groupByProduct", () => {
  it("groups in order of first appearance and keeps catalogue order inside", () => {
    const items = [item("a1", "A"), item("b1", "B"), item("a2", "A"), item("c1", "C"), item("b2", "B")];
    const groups = groupByProduct(items);
    expect(groups.map((g) => [g.productId, g.variants.map((v) => v.id)])).toEqual([
      ["A", ["a1", "a2"]],
      ["B", ["b1", "b2"]],
      ["C", ["c1"]],
    ]);
    expect(groups[0]!.title).toBe("Produit A");
  });

  it("takes the first image, the lowest price", () => {
    const [group] = groupByProduct([
      item("a1", "A", { price: 300 }),
      item("a2", "A", { price: 0, imageSrc: "asset://two" }),
      item("a3", "A", { price: 150, imageSrc: "asset://three" }),
    ]);
    expect(group).toMatchObject({ imageSrc: "asset://two", minPrice: 0 });
  });

  it.each<[string, Partial<CatalogItem>[], boolean, number | null]>([
    ["every item follows: summed, missing as 0", [{ followStock: true, stockQuantity: 2 }, { followStock: true, stockQuantity: null }, { followStock: true, stockQuantity: 5 }], true, 7],
    ["one does not: no stock", [{ followStock: true, stockQuantity: 2 }, { followStock: false, stockQuantity: 4 }], false, null],
    ["negative stock is summed as is", [{ followStock: true, stockQuantity: -3 }, { followStock: true, stockQuantity: 1 }], true, -2],
  ])("stock when %s", (_case, extras, followStock, stockQuantity) => {
    const [group] = groupByProduct(extras.map((extra, i) => item(`a${i}`, "A", extra)));
    expect(group).toMatchObject({ followStock, stockQuantity });
  });
});

describe("catalogueTiles", () => {
  const items = [item("a1", "A"), item("b1", "B"), item("a2", "A")];

  it("shows a product of several lines as one group tile and a single line as its item", () => {
    const tiles = catalogueTiles(items, true);
    expect(tiles.map((t) => (t.kind === "group" ? `group:${t.group.productId}` : `item:${t.item.id}`))).toEqual([
      "group:A",
      "item:b1",
    ]);
  });

  it("shows every line in the variants view", () => {
    expect(catalogueTiles(items, false).map((t) => (t.kind === "item" ? t.item.id : "group"))).toEqual(["a1", "b1", "a2"]);
  });
});

describe("variant picker", () => {
  it.each<[boolean, number | null, boolean]>([
    [false, null, true],
    [false, 0, true],
    [true, 1, true],
    [true, 0, false],
    [true, null, false],
    [true, -2, false],
  ])("follows stock %s with stock %s: sellable %s", (followStock, stockQuantity, expected) => {
    expect(sellableNow({ followStock, stockQuantity })).toBe(expected);
  });

  it("splits the variants, keeping their order", () => {
    const group = groupByProduct([
      item("a1", "A", { followStock: true, stockQuantity: 0 }),
      item("a2", "A"),
      item("a3", "A", { followStock: true, stockQuantity: 3 }),
      item("a4", "A", { followStock: true, stockQuantity: null }),
    ])[0]!;
    const { sellable, outOfStock } = splitVariantsForPicker(group);
    expect(sellable.map((v) => v.id)).toEqual(["a2", "a3"]);
    expect(outOfStock.map((v) => v.id)).toEqual(["a1", "a4"]);
  });

  it("tells how many variants there are", () => {
    expect(variantPickerText(3)).toBe("3 variantes — choisissez celle à ajouter au panier.");
  });
});
