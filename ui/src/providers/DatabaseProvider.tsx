import { createContext, useContext, type ReactNode } from "react";
import type { Database } from "../bridge";
import { prepareDatabaseOnce } from "./preparation";

const PreparationContext = createContext<Promise<Database | null> | null>(null);

/** The boot's database preparation; null until the provider has rendered once. */
export function useDatabasePreparation(): Promise<Database | null> | null {
  return useContext(PreparationContext);
}

/** Starts the preparation without waiting for it: the session check and routes start at once. */
export function DatabaseProvider({ children }: { children: ReactNode }) {
  // Idempotent per page, so starting it during render is safe under double rendering.
  const preparation = prepareDatabaseOnce();
  return <PreparationContext.Provider value={preparation}>{children}</PreparationContext.Provider>;
}
