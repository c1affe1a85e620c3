import { createContext, useContext } from "react";
import { useStore } from "zustand";
import type { PosActions, PosState, PosStore } from "../posStore";

export const PosStoreContext = createContext<PosStore | null>(null);

/** The screen's store; components read slices of it and call its actions. */
export function usePos<T>(selector: (state: PosState & PosActions) => T): T {
  const store = useContext(PosStoreContext);
  if (!store) throw new Error("usePos outside the point-of-sale screen");
  return useStore(store, selector);
}
