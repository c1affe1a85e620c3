// What the point-of-sale screen shows of the catalogue, framework-free: the search, the chosen
// collection, the view preferences and the items and collection chips they select, for the shop
// the cart sells in.
import { createStore, type StoreApi } from "zustand";
import type { Database } from "../../bridge";
import { listCatalogue, listCollections } from "./catalogue";
import { chooseCollection, selectionStillValid } from "./chips";
import { readProductsOnly, readViewMode, writeProductsOnly, writeViewMode, type ViewMode } from "./preferences";
import type { CatalogItem, CollectionRecord } from "./types";

export const SEARCH_PAUSE_MS = 80;
export const CATALOGUE_FAILED_MESSAGE = "Impossible de charger le catalogue.";

export interface CatalogueState {
  search: string;
  collectionId: string | null;
  viewMode: ViewMode;
  productsOnly: boolean;
  items: CatalogItem[];
  /** The search text `items` answer; trails `search` while a load is pending. */
  itemsSearch: string;
  /** True until the first catalogue load ends. */
  catalogueLoading: boolean;
  collections: CollectionRecord[];
}

export interface CatalogueActions {
  setSearch(text: string): void;
  setCollection(collectionId: string | null): void;
  /** A chip pressed: the selected child pressed again goes back to its parent. */
  chooseCollectionChip(collectionId: string): void;
  setViewMode(mode: ViewMode): void;
  setProductsOnly(productsOnly: boolean): void;
  reloadCatalogue(): Promise<void>;
  reloadCollections(): Promise<void>;
  /** Stops the search timer. */
  dispose(): void;
}

export type CatalogueStore = StoreApi<CatalogueState & CatalogueActions>;

export interface CatalogueStoreOptions {
  db: Database;
  /** Whose catalogue, for which shop: the signed-in company and the cart's shop ("" for none). */
  scope(): { companyId: string | null; shopId: string };
  /** A load failed; `fallback` is the text when the failure has none. */
  onFailure(e: unknown, fallback: string): void;
}

export function createCatalogueStore({ db, scope, onFailure }: CatalogueStoreOptions): CatalogueStore {
  let searchTimer: ReturnType<typeof setTimeout> | null = null;
  let catalogueRequest = 0;
  let collectionRequest = 0;

  return createStore<CatalogueState & CatalogueActions>()((set, get) => ({
    search: "",
    collectionId: null,
    viewMode: readViewMode(),
    productsOnly: readProductsOnly(),
    items: [],
    itemsSearch: "",
    catalogueLoading: true,
    collections: [],

    setSearch(text) {
      set({ search: text });
      if (searchTimer) clearTimeout(searchTimer);
      searchTimer = setTimeout(() => {
        searchTimer = null;
        void get().reloadCatalogue();
      }, SEARCH_PAUSE_MS);
    },

    setCollection(collectionId) {
      set({ collectionId });
      void get().reloadCatalogue();
    },

    chooseCollectionChip(collectionId) {
      const { collections, collectionId: selected } = get();
      get().setCollection(chooseCollection(collections, selected, collectionId));
    },

    setViewMode(viewMode) {
      writeViewMode(viewMode);
      set({ viewMode });
    },

    setProductsOnly(productsOnly) {
      writeProductsOnly(productsOnly);
      set({ productsOnly });
    },

    async reloadCatalogue() {
      const request = ++catalogueRequest;
      const { search, collectionId } = get();
      try {
        const items = await listCatalogue(db, { search, shopId: scope().shopId || null, collectionId });
        // An older answer never replaces a newer one.
        if (request !== catalogueRequest) return;
        set({ items, itemsSearch: search, catalogueLoading: false });
      } catch (e) {
        if (request !== catalogueRequest) return;
        set({ catalogueLoading: false });
        onFailure(e, CATALOGUE_FAILED_MESSAGE);
      }
    },

    async reloadCollections() {
      const request = ++collectionRequest;
      const { companyId, shopId } = scope();
      if (!companyId) return;
      try {
        const collections = await listCollections(db, companyId, shopId || null);
        if (request !== collectionRequest) return;
        set({ collections });
        const { collectionId } = get();
        if (collectionId !== null && !selectionStillValid(collections, collectionId)) get().setCollection(null);
      } catch {
        // The chips stay as they were.
      }
    },

    dispose() {
      if (searchTimer) clearTimeout(searchTimer);
    },
  }));
}
