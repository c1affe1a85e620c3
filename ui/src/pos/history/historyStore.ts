// The order history dialog's state, framework-free: the dialog renders this store and calls its
// actions; the store decides when to read the orders again.
import { createStore, type StoreApi } from "zustand";
import type { Database } from "../../bridge";
import type { SyncState } from "../../sync/state";
import { createDebouncer } from "../customers/debounce";
import { HISTORY_FAILED, HISTORY_SEARCH_PAUSE_MS } from "./display";
import { listOrders } from "./orders";
import type { OrderSummary } from "./types";

export interface HistoryState {
  isOpen: boolean;
  companyId: string | null;
  search: string;
  orders: OrderSummary[];
  /** The search text `orders` answer; trails `search` while a reload waits. */
  ordersSearch: string;
  loading: boolean;
  error: string | null;
  /** The order whose detail is shown. */
  expandedId: string | null;
}

export interface HistoryActions {
  /** Shows the company's orders, read again at once and after every sync until closed. */
  open(companyId: string): void;
  /** Clears the search and collapses the opened order; answers still on their way are dropped. */
  close(): void;
  setSearch(text: string): void;
  /** Opens the order's detail, or closes it when it is the one shown. */
  toggleOrder(orderId: string): void;
  reload(): Promise<void>;
}

export type HistoryStore = StoreApi<HistoryState & HistoryActions>;

export interface HistoryStoreOptions {
  db: Database;
  /** The sync engine's state: a new `lastSyncAt` reloads an open history. */
  sync?: Pick<StoreApi<SyncState>, "subscribe">;
  list?: typeof listOrders;
}

export function createHistoryStore({ db, sync, list = listOrders }: HistoryStoreOptions): HistoryStore {
  const pause = createDebouncer(HISTORY_SEARCH_PAUSE_MS);
  let request = 0;
  let unsubscribe: (() => void) | null = null;

  return createStore<HistoryState & HistoryActions>()((set, get) => ({
    isOpen: false,
    companyId: null,
    search: "",
    orders: [],
    ordersSearch: "",
    loading: false,
    error: null,
    expandedId: null,

    open(companyId) {
      unsubscribe?.();
      unsubscribe =
        sync?.subscribe((state, previous) => {
          if (state.lastSyncAt !== previous.lastSyncAt) void get().reload();
        }) ?? null;
      // Another company's orders must not show while this one's load.
      if (get().companyId !== companyId) set({ orders: [], ordersSearch: "" });
      set({ isOpen: true, companyId });
      void get().reload();
    },

    close() {
      pause.cancel();
      unsubscribe?.();
      unsubscribe = null;
      request += 1;
      set({ isOpen: false, search: "", expandedId: null, loading: false });
    },

    setSearch(text) {
      set({ search: text });
      if (get().isOpen) pause.schedule(() => void get().reload());
    },

    toggleOrder(orderId) {
      set({ expandedId: get().expandedId === orderId ? null : orderId });
    },

    async reload() {
      const { isOpen, companyId, search } = get();
      if (!isOpen || companyId === null) return;
      const current = ++request;
      set({ loading: true });
      try {
        const orders = await list(db, companyId, search);
        // An older answer never replaces a newer one.
        if (current !== request) return;
        set({ orders, ordersSearch: search, loading: false, error: null });
      } catch {
        if (current !== request) return;
        set({ orders: [], ordersSearch: search, loading: false, error: HISTORY_FAILED });
      }
    },
  }));
}
