// The sync engine's observable state, read by the status indicator and by screens that reload
// their data when `lastSyncAt` moves.
import { createStore, type StoreApi } from "zustand";

export type SyncStatus = "idle" | "syncing" | "offline" | "unauthorized" | "error";

export interface SyncState {
  status: SyncStatus;
  /** Unix ms at the end of the last successful tick. */
  lastSyncAt: number | null;
  /** 'pending' outbox rows, refreshed after each successful tick only. */
  pendingCount: number;
  /** Message of the last failed tick; a successful one clears it. */
  lastError: string | null;
}

/** While a company's first pull runs: the entity being pulled and the changes written so far. */
export interface SyncProgress {
  entity: string;
  items: number;
}

export const INITIAL_SYNC_STATE: Readonly<SyncState> = Object.freeze({
  status: "idle",
  lastSyncAt: null,
  pendingCount: 0,
  lastError: null,
});

/** `setState` merges the fields into a new record; `subscribe` is not called with the current one. */
export function createSyncState(initial: Partial<SyncState> = {}): StoreApi<SyncState> {
  return createStore<SyncState>()(() => ({ ...INITIAL_SYNC_STATE, ...initial }));
}

/**
 * Whether the engine a signed-in company should have has not ended its first tick yet: heavy
 * screens (the embedded platform pages) wait, so that the first sync has the machine. An engine
 * that went offline or failed does not hold anything back.
 */
export function firstTickPending(state: SyncState | null, engineExpected: boolean): boolean {
  if (!engineExpected) return false;
  if (state === null) return true;
  return state.lastSyncAt === null && (state.status === "syncing" || state.status === "idle");
}
