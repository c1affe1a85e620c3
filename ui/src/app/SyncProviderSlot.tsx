import type { ReactNode } from "react";

/** Where the sync provider goes once the sync engine exists; renders its children unchanged. */
export function SyncProviderSlot({ children }: { children: ReactNode }) {
  return <>{children}</>;
}
