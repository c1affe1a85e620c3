// The customer picker's open list, its text and the online search behind it, framework-free:
// the component renders this store and filters the screen's customers with `filterCustomers`.
import { createStore, type StoreApi } from "zustand";
import type { Database } from "../../bridge";
import { onlineStore } from "../../sync/online";
import type { PosCustomer } from "../cart/types";
import { ONLINE_SEARCH_COUNT, ONLINE_SEARCH_PAUSE_MS, shouldSearchOnline } from "./customers";
import { createDebouncer } from "./debounce";
import { keepFoundCustomers, searchCustomersOnline, type AdminRequest } from "./online";

export interface CustomerPickerState {
  isOpen: boolean;
  text: string;
  /** An online search is under way for the current text. */
  busy: boolean;
  /** The online search for the current text failed: the list holds this device's customers only. */
  searchFailed: boolean;
}

export interface CustomerPickerActions {
  open(): void;
  /** Clears the text and drops any search waiting or under way. */
  close(): void;
  setText(text: string): void;
}

export type CustomerPickerStore = StoreApi<CustomerPickerState & CustomerPickerActions>;

export interface CustomerPickerOptions {
  db: Database;
  companyId: () => string | null;
  /** Found customers, already kept locally; never called with an empty list. */
  onFound: (found: PosCustomer[]) => void;
  online?: () => boolean;
  request?: AdminRequest;
  now?: () => number;
}

export function createCustomerPickerStore({
  db,
  companyId,
  onFound,
  online = () => onlineStore.getState().online,
  request,
  now = () => Date.now(),
}: CustomerPickerOptions): CustomerPickerStore {
  const pause = createDebouncer(ONLINE_SEARCH_PAUSE_MS);
  let generation = 0;

  return createStore<CustomerPickerState & CustomerPickerActions>()((set, get) => {
    // Failures (offline, 401, server errors) leave the local list as it is, and say so.
    async function searchOnline(text: string): Promise<void> {
      const company = companyId();
      if (company === null || !shouldSearchOnline(text, online())) return;
      const run = ++generation;
      set({ busy: true });
      try {
        const found = await searchCustomersOnline(text.trim(), ONLINE_SEARCH_COUNT, request);
        // The text moved on, or the list closed, while the server answered.
        if (run !== generation || found.length === 0) return;
        await keepFoundCustomers(db, company, found, now());
        onFound(found);
      } catch {
        if (run === generation) set({ searchFailed: true });
      } finally {
        if (run === generation) set({ busy: false });
      }
    }

    return {
      isOpen: false,
      text: "",
      busy: false,
      searchFailed: false,

      open() {
        set({ isOpen: true });
      },

      close() {
        pause.cancel();
        generation += 1;
        set({ isOpen: false, text: "", busy: false, searchFailed: false });
      },

      setText(text) {
        pause.cancel();
        generation += 1;
        set({ text, busy: false, searchFailed: false });
        if (!get().isOpen || !shouldSearchOnline(text, online())) return;
        pause.schedule(() => void searchOnline(text));
      },
    };
  });
}
