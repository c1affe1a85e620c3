import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { createStore, useStore } from "zustand";
import { authStore } from "../auth/store";
import { createSyncEngine } from "../sync/createSyncEngine";
import type { SyncEngine } from "../sync/engine";
import { firstTickPending, type SyncProgress, type SyncState } from "../sync/state";
import { createSyncSession, type SyncSession } from "../sync/syncSession";

export interface SyncContextValue {
  /** Null while no engine runs (signed out, or the engine failed to start). */
  state: SyncState | null;
  /** A first pull's progress, while one runs. */
  progress: SyncProgress | null;
  /** The signed-in company's engine has not ended its first tick yet. */
  firstTickPending: boolean;
  syncNow(): Promise<void>;
}

const SyncContext = createContext<SyncContextValue>({
  state: null,
  progress: null,
  firstTickPending: false,
  syncNow: () => Promise.resolve(),
});

/** The sync state and `syncNow` for any screen; screens reload their data when `lastSyncAt` moves. */
export function useSync(): SyncContextValue {
  return useContext(SyncContext);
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
  const pending = firstTickPending(state, session !== null && hasCompany);
  const value = useMemo<SyncContextValue>(
    () => ({ state, progress, firstTickPending: pending, syncNow: () => session?.syncNow() ?? Promise.resolve() }),
    [state, progress, pending, session],
  );
  return <SyncContext.Provider value={value}>{children}</SyncContext.Provider>;
}
