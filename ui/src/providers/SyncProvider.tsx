import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { createStore, useStore } from "zustand";
import { authStore } from "../auth/store";
import { createSyncEngine } from "../sync/createSyncEngine";
import type { PushListener, SyncEngine } from "../sync/engine";
import { firstPullPending, type SyncProgress, type SyncState } from "../sync/state";
import { createSyncSession, type SyncSession } from "../sync/syncSession";

export interface SyncContextValue {
  /** Null while no engine runs (signed out, or the engine failed to start). */
  state: SyncState | null;
  /** The signed-in company's first pull runs, or may be about to start. */
  firstPullPending: boolean;
  syncNow(): Promise<void>;
  /** The outbox's counts read again, after the outbox was acted on outside a tick. */
  refreshOutbox(): Promise<void>;
  /** Follows what pushes apply and refuse; returns the function that stops following. */
  onPush(listener: PushListener): () => void;
}

const SyncContext = createContext<SyncContextValue>({
  state: null,
  firstPullPending: false,
  syncNow: () => Promise.resolve(),
  refreshOutbox: () => Promise.resolve(),
  onPush: () => () => {},
});
// Apart from the state: a first pull moves it at every page, and only the status slot shows it.
const SyncProgressContext = createContext<SyncProgress | null>(null);

/** The sync state and `syncNow` for any screen; screens reload their data when `lastSyncAt` moves. */
export function useSync(): SyncContextValue {
  return useContext(SyncContext);
}

/** A first pull's progress, while one runs. */
export function useSyncProgress(): SyncProgress | null {
  return useContext(SyncProgressContext);
}

export type EngineFactory = (companyId: string, getCompanyId: () => string | null) => Promise<SyncEngine>;

const createAppEngine: EngineFactory = (companyId, getCompanyId) => createSyncEngine({ companyId, getCompanyId });
// Read until the session exists (the first render, before the effect).
const noSession = createStore<SyncState | null>()(() => null);
const noProgress = createStore<SyncProgress | null>()(() => null);

/** Runs one sync engine while a user with a company is signed in. */
export function SyncProvider({ children, createEngine = createAppEngine }: { children: ReactNode; createEngine?: EngineFactory }) {
  const [session, setSession] = useState<SyncSession | null>(null);
  useEffect(() => {
    const created = createSyncSession(authStore, createEngine);
    setSession(created);
    return () => created.dispose();
  }, [createEngine]);
  const state = useStore(session?.state ?? noSession);
  const progress = useStore(session?.progress ?? noProgress);
  const hasCompany = useStore(authStore, (s) => s.status === "authenticated" && Boolean(s.user?.company?.id));
  const pending = firstPullPending(state, session !== null && hasCompany);
  // Stable while the session is: a follower subscribes once.
  const onPush = useCallback((listener: PushListener) => session?.onPush(listener) ?? (() => {}), [session]);
  const value = useMemo<SyncContextValue>(
    () => ({
      state,
      firstPullPending: pending,
      syncNow: () => session?.syncNow() ?? Promise.resolve(),
      refreshOutbox: () => session?.refreshOutbox() ?? Promise.resolve(),
      onPush,
    }),
    [state, pending, session, onPush],
  );
  return (
    <SyncContext.Provider value={value}>
      <SyncProgressContext.Provider value={progress}>{children}</SyncProgressContext.Provider>
    </SyncContext.Provider>
  );
}
