import { describe, expect, it } from "vitest";
import { childChips, chooseCollection, isTopChipSelected, selectionStillValid, topChips } from "./chips";
import type { CollectionRecord } from "./types";

const c = (id: string, parentId: string | null, productsCount: number): CollectionRecord => ({
  id, title: id, parentId, imageUrl: null, productsCount,
});

// Boissons holds products only through its children; Snacks has its own; Vide is empty all through.
const collections = [
  c("boissons", null, 0),
  c("chaudes", "boissons", 2),
  c("froides", "boissons", 3),
  c("alcools", "boissons", 0),
  c("snacks", null, 4),
  c("vide", null, 0),
  c("vide-enfant", "vide", 0),
  c("orpheline", "supprimee", 1),
];

const ids = (chips: { collection: CollectionRecord; count: number }[]) => chips.map((x) => [x.collection.id, x.count]);

describe("topChips", () => {
  it("lists top-level collections holding products, labelled with their children's too", () => {
    expect(ids(topChips(collections))).toEqual([
      ["boissons", 5],
      ["snacks", 4],
      ["orpheline", 1],
    ]);
  });
});

describe("selection", () => {
  const boissons = topChips(collections)[0]!;

  it.each<[string | null, boolean]>([
    ["boissons", true],
    ["froides", true],
    ["snacks", false],
    [null, false],
  ])("with %s selected, Boissons is shown selected: %s", (selected, expected) => {
    expect(isTopChipSelected(boissons, selected, collections)).toBe(expected);
    expect(isTopChipSelected(boissons.collection, selected, collections)).toBe(expected);
  });

  it.each<[string | null, [string, number][]]>([
    ["boissons", [["chaudes", 2], ["froides", 3]]],
    ["chaudes", [["chaudes", 2], ["froides", 3]]],
    ["snacks", []],
    [null, []],
    ["inconnue", []],
  ])("with %s selected, the second row is %j", (selected, expected) => {
    expect(ids(childChips(collections, selected))).toEqual(expected);
  });

  it.each<[string, string | null, string | null, string | null]>([
    ["a top-level collection", null, "boissons", "boissons"],
    ["a child", "boissons", "froides", "froides"],
    ["the selected child again: its parent", "froides", "froides", "boissons"],
    ["the selected top-level again: it stays", "boissons", "boissons", "boissons"],
    ["Tous les produits", "froides", null, null],
    ["the orphan again: it stays", "orpheline", "orpheline", "orpheline"],
  ])("choosing %s", (_case, current, chosen, expected) => {
    expect(chooseCollection(collections, current, chosen)).toBe(expected);
  });

  it.each<[string | null, boolean]>([
    [null, true],
    ["boissons", true], // only its children hold products
    ["froides", true],
    ["alcools", false],
    ["vide", false],
    ["disparue", false],
  ])("selection %s still valid: %s", (selected, expected) => {
    expect(selectionStillValid(collections, selected)).toBe(expected);
  });

  it("clears a selection whose products left after a shop change", () => {
    const otherShop = collections.map((x) => (x.parentId === "boissons" ? { ...x, productsCount: 0 } : x));
    expect(selectionStillValid(otherShop, "boissons")).toBe(false);
    expect(selectionStillValid(otherShop, "snacks")).toBe(true);
  });
});
