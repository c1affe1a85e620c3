// Keeps exactly one sync engine running while a user with a company is signed in, and exposes
// its state to the screens. Framework-free: the React provider only subscribes to it.
import { createStore, type StoreApi } from "zustand";
import type { AuthState } from "../auth/store";
import { rememberCompanyName } from "./companyNames";
import type { PushListener, SyncEngine } from "./engine";
import type { SyncProgress, SyncState } from "./state";

export const ENGINE_START_FAILED = "[sync] failed to start engine";

type EngineFactory = (companyId: string, getCompanyId: () => string | null) => Promise<SyncEngine>;

export interface SyncSession {
  /** The running engine's state; null while no engine runs. Only the session writes it. */
  readonly state: StoreApi<SyncState | null>;
  /** The running engine's first-pull progress; null otherwise. */
  readonly progress: StoreApi<SyncProgress | null>;
  /** A tick now; does nothing while no engine runs. */
  syncNow(): Promise<void>;
  /** The outbox's counts read again (after a sale or a retry); nothing while no engine runs. */
  refreshOutbox(): Promise<void>;
  /** Follows what the pushes of every engine this session runs apply and refuse. */
  onPush(listener: PushListener): () => void;
  /** Stops following the auth store and stops the engine. */
  dispose(): void;
}

const companyOf = (state: AuthState): string | null =>
  state.status === "authenticated" ? (state.user?.company?.id ?? null) || null : null;

export function createSyncSession(auth: StoreApi<AuthState>, createEngine: EngineFactory): SyncSession {
  const state = createStore<SyncState | null>()(() => null);
  // Replaced, not merged: screens see the engine's own records.
  const show = (next: SyncState | null) => state.setState(next, true);
  const progress = createStore<SyncProgress | null>()(() => null);
  const showProgress = (next: SyncProgress | null) => progress.setState(next, true);
  let engine: SyncEngine | null = null;
  let running: string | null = null; // the company the current engine (or its creation) serves
  let cancel: (() => void) | null = null;
  const pushListeners = new Set<PushListener>();
  const tellPush: PushListener = (report) => pushListeners.forEach((listener) => listener(report));

  function stopEngine() {
    cancel?.();
    cancel = null;
    running = null;
    engine = null;
    show(null);
    showProgress(null);
  }

  function startEngine(companyId: string) {
    running = companyId;
    let cancelled = false;
    let stop: (() => void) | null = null;
    let unsubscribe: (() => void) | null = null;
    let unfollowProgress: (() => void) | null = null;
    let unfollowPush: (() => void) | null = null;
    cancel = () => {
      cancelled = true;
      unsubscribe?.();
      unfollowProgress?.();
      unfollowPush?.();
      stop?.();
    };
    createEngine(companyId, () => companyOf(auth.getState())).then(
      (created) => {
        // Signed out or switched company while it was being built: never started.
        if (cancelled) return;
        engine = created;
        show(created.state.getState());
        unsubscribe = created.state.subscribe(show);
        unfollowProgress = created.progress.subscribe(showProgress);
        unfollowPush = created.onPush(tellPush);
        // What waits from an earlier run shows even before a tick succeeds (offline, say).
        void created.refreshOutbox();
        stop = created.start();
      },
      (e: unknown) => {
        console.error(ENGINE_START_FAILED, e);
      },
    );
  }

  function follow(authState: AuthState) {
    const companyId = companyOf(authState);
    // What it leaves unsent is named by it while another company is signed in.
    if (companyId) rememberCompanyName(companyId, authState.user?.company?.name);
    if (companyId === running) return;
    stopEngine();
    if (companyId) startEngine(companyId);
  }

  const unfollow = auth.subscribe(follow);
  follow(auth.getState());

  return {
    state,
    progress,
    syncNow: () => engine?.syncNow() ?? Promise.resolve(),
    refreshOutbox: () => engine?.refreshOutbox() ?? Promise.resolve(),
    onPush(listener) {
      pushListeners.add(listener);
      return () => pushListeners.delete(listener);
    },
    dispose() {
      unfollow();
      stopEngine();
    },
  };
}
