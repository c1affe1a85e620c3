// The sync engine's observable state, read by the status indicator and by screens that reload
// their data when `lastSyncAt` moves.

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

export type SyncStateListener = (state: SyncState) => void;

export interface SyncStateStore {
  get(): SyncState;
  /** Merges the fields into a new record and calls every listener with it. */
  patch(fields: Partial<SyncState>): void;
  /** Calls the listener at once with the current record; returns the function that removes it. */
  subscribe(listener: SyncStateListener): () => void;
}

export const INITIAL_SYNC_STATE: Readonly<SyncState> = Object.freeze({
  status: "idle",
  lastSyncAt: null,
  pendingCount: 0,
  lastError: null,
});

export function createSyncState(initial: Partial<SyncState> = {}): SyncStateStore {
  let current: SyncState = { ...INITIAL_SYNC_STATE, ...initial };
  let listeners: SyncStateListener[] = [];
  return {
    get: () => current,
    patch(fields) {
      current = { ...current, ...fields };
      const record = current;
      // A copy: listeners may unsubscribe (or subscribe) while being called.
      for (const listener of [...listeners]) listener(record);
    },
    subscribe(listener) {
      // A wrapper per subscription, so that subscribing one function twice needs two removals.
      const entry: SyncStateListener = (state) => listener(state);
      listeners.push(entry);
      entry(current);
      return () => {
        listeners = listeners.filter((l) => l !== entry);
      };
    },
  };
}
