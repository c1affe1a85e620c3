// The point-of-sale screen's state and actions, framework-free: the catalogue store and the cart
// store, read as one. The React screen only renders this and calls its actions, and Node tests
// drive it against a real database.
import type { StoreApi } from "zustand";
import type { Database } from "../bridge";
import { createCartStore, failureMessage, type CartActions, type CartState, type CartStore } from "./cart/cartStore";
import { createCatalogueStore, type CatalogueActions, type CatalogueState, type CatalogueStore } from "./catalogue/catalogueStore";

export { cartShop } from "./cart/cartStore";

export type PosState = CatalogueState & CartState;
export type PosActions = CatalogueActions & CartActions;

/** Both stores as one read-only store; each part is changed by its own actions. */
export interface PosStore extends Pick<StoreApi<PosState & PosActions>, "getState" | "getInitialState" | "subscribe"> {
  readonly catalogue: CatalogueStore;
  readonly cart: CartStore;
}

export interface PosStoreOptions {
  db: Database;
  now?: () => number;
  /** Runs a job once the screen has shown the current state (the window passes a frame wait). */
  afterPaint?: (job: () => void) => void;
}

export function createPosStore({ db, now, afterPaint }: PosStoreOptions): PosStore {
  // The catalogue shows the cart's shop; the cart tells the catalogue when that or the stock moves.
  const catalogue: CatalogueStore = createCatalogueStore({
    db,
    scope: () => ({ companyId: cart.getState().companyId, shopId: cart.getState().cart.shopId }),
    onFailure: (e, fallback) => cart.setState({ message: failureMessage(e, fallback) }),
  });
  const cart: CartStore = createCartStore({
    db,
    now,
    afterPaint,
    catalogue: {
      reload() {
        void catalogue.getState().reloadCatalogue();
        void catalogue.getState().reloadCollections();
      },
      leaveCollection: () => catalogue.setState({ collectionId: null }),
      reloadItems: () => void catalogue.getState().reloadCatalogue(),
      // The items reload once the sale is on screen (reloadItems), with the empty search.
      startOver: () => catalogue.setState({ search: "" }),
    },
  });
  return combined(catalogue, cart);
}

/** One state of both parts, the same object until either part changes. */
function combined(catalogue: CatalogueStore, cart: CartStore): PosStore {
  const dispose = () => {
    catalogue.getState().dispose();
    cart.getState().dispose();
  };
  let parts: [unknown, unknown] = [null, null];
  let state: PosState & PosActions;
  const getState = () => {
    const [a, b] = [catalogue.getState(), cart.getState()];
    if (parts[0] !== a || parts[1] !== b) {
      parts = [a, b];
      state = { ...a, ...b, dispose };
    }
    return state;
  };
  const initial = { ...catalogue.getInitialState(), ...cart.getInitialState(), dispose };
  return {
    catalogue,
    cart,
    getState,
    getInitialState: () => initial,
    subscribe(listener) {
      let previous = getState();
      const changed = () => {
        const next = getState();
        if (next === previous) return;
        const before = previous;
        previous = next;
        listener(next, before);
      };
      const stops = [catalogue.subscribe(changed), cart.subscribe(changed)];
      return () => stops.forEach((stop) => stop());
    },
  };
}
