// The collection chips above the grid: top-level collections in a first row, the children of the
// selected one in a second. Counts come from the collection list (own products only).
import type { CollectionRecord } from "./types";

export const ALL_PRODUCTS_LABEL = "Tous les produits";

export interface CollectionChip {
  collection: CollectionRecord;
  count: number;
}

function byId(collections: readonly CollectionRecord[], id: string | null | undefined): CollectionRecord | undefined {
  return id == null ? undefined : collections.find((c) => c.id === id);
}

/**
 * The collection's parent in the list. A collection whose parent is not listed (deleted, or of
 * another company) counts as top-level, or its products could never be reached from the chips.
 */
function parentOf(collections: readonly CollectionRecord[], collection: CollectionRecord): CollectionRecord | undefined {
  return collection.parentId === collection.id ? undefined : byId(collections, collection.parentId);
}

function childrenOf(collections: readonly CollectionRecord[], parentId: string): CollectionRecord[] {
  return collections.filter((c) => c.id !== parentId && c.parentId === parentId);
}

/** The collection's own products plus those of its direct children. */
function countWithChildren(collections: readonly CollectionRecord[], collection: CollectionRecord): number {
  return childrenOf(collections, collection.id).reduce((sum, c) => sum + c.productsCount, collection.productsCount);
}

/** Top-level collections holding products, directly or through their children, labelled with that count. */
export function topChips(collections: readonly CollectionRecord[]): CollectionChip[] {
  return collections
    .filter((c) => parentOf(collections, c) === undefined)
    .map((collection) => ({ collection, count: countWithChildren(collections, collection) }))
    .filter((chip) => chip.count > 0);
}

/** The top-level collection a selection belongs to: itself, or its parent. */
function topOf(collections: readonly CollectionRecord[], selectedId: string | null): CollectionRecord | undefined {
  const selected = byId(collections, selectedId);
  return selected === undefined ? undefined : (parentOf(collections, selected) ?? selected);
}

/** A top-level chip (or its collection) is shown selected when it or one of its children is the selection. */
export function isTopChipSelected(
  chip: CollectionChip | CollectionRecord,
  selectedId: string | null,
  collections: readonly CollectionRecord[],
): boolean {
  const id = "collection" in chip ? chip.collection.id : chip.id;
  return selectedId !== null && topOf(collections, selectedId)?.id === id;
}

/** The second row: the children holding products of the selected top-level collection. */
export function childChips(collections: readonly CollectionRecord[], selectedId: string | null): CollectionChip[] {
  const top = topOf(collections, selectedId);
  if (top === undefined) return [];
  return childrenOf(collections, top.id)
    .filter((c) => c.productsCount > 0)
    .map((collection) => ({ collection, count: collection.productsCount }));
}

/** The selection after a chip is chosen (null is "Tous les produits"); the selected child chosen again gives way to its parent. */
export function chooseCollection(
  collections: readonly CollectionRecord[],
  currentSelectedId: string | null,
  chosenId: string | null,
): string | null {
  if (chosenId === null) return null;
  if (chosenId === currentSelectedId) {
    const chosen = byId(collections, chosenId);
    const parent = chosen === undefined ? undefined : parentOf(collections, chosen);
    if (parent !== undefined) return parent.id;
  }
  return chosenId;
}

/** False when the selection, with its direct children, no longer holds any product (or is gone). */
export function selectionStillValid(collections: readonly CollectionRecord[], selectedId: string | null): boolean {
  if (selectedId === null) return true;
  const selected = byId(collections, selectedId);
  return selected !== undefined && countWithChildren(collections, selected) > 0;
}
