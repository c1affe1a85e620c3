// The sync engine's observable state, read by the status indicator and by screens that reload
// their data when `lastSyncAt` moves.
import { createStore, type StoreApi } from "zustand";

/** Sent on the window when the cashier asks for a sync: what shows platform figures reads them again. */
export const SYNC_REQUESTED_EVENT = "vorena:sync-requested";

export type SyncStatus = "idle" | "syncing" | "offline" | "unauthorized" | "error";

export interface SyncState {
  status: SyncStatus;
  /** Unix ms at the end of the last successful tick. */
  lastSyncAt: number | null;
  /** 'pending' outbox rows, refreshed after each successful tick only. */
  pendingCount: number;
  /** Message of the last failed tick; a successful one clears it. */
  lastError: string | null;
  /** 'failed' outbox rows: refused by the server, kept until retried. */
  failedCount: number;
  /** `created_at` of the oldest 'pending' outbox row. */
  oldestPendingAt: number | null;
  /** Unix ms at the end of the last push the server answered (nothing to send counts). */
  lastPushAt: number | null;
  /** A company's first pull runs (no entity had a cursor when the tick began). */
  firstPull: boolean;
}

/** The outbox as the status shows it; read after each tick and whenever the outbox is acted on. */
export type OutboxSummary = Pick<SyncState, "pendingCount" | "failedCount" | "oldestPendingAt">;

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
  failedCount: 0,
  oldestPendingAt: null,
  lastPushAt: null,
  firstPull: false,
});

/** `setState` merges the fields into a new record; `subscribe` is not called with the current one. */
export function createSyncState(initial: Partial<SyncState> = {}): StoreApi<SyncState> {
  return createStore<SyncState>()(() => ({ ...INITIAL_SYNC_STATE, ...initial }));
}

/**
 * Whether the platform's embedded pages wait: while a company's first pull runs, it has the
 * machine. Until the engine's first tick has looked at the cursors (no state yet, or an idle
 * engine that never synced), one may be about to start. A restarted till, an offline or a failed
 * engine holds nothing back.
 */
export function firstPullPending(state: SyncState | null, engineExpected: boolean): boolean {
  if (!engineExpected) return false;
  if (state === null || state.firstPull) return true;
  return state.status === "idle" && state.lastSyncAt === null;
}
