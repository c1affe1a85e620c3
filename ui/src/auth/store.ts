import { createStore, useStore } from "zustand";

export type AuthStatus = "unknown" | "authenticated" | "anonymous";

/** The host's profile as the platform answered it; only these keys are read by the UI. */
export interface AuthUser {
  id?: unknown;
  sub?: unknown;
  name?: string | null;
  email?: string | null;
  company?: { id?: string | null; name?: string | null } | null;
  [key: string]: unknown;
}

export interface AuthState {
  status: AuthStatus;
  user: AuthUser | null;
  error: string | null;
  setAuthenticated(user: AuthUser | null): void;
  setAnonymous(): void;
  setError(error: string | null): void;
}

/** The one auth store of the UI; usable outside React (sync engine, operations). */
export const authStore = createStore<AuthState>()((set) => ({
  status: "unknown",
  user: null,
  error: null,
  setAuthenticated: (user) => set({ status: "authenticated", user, error: null }),
  // The sign-in screen must still show why the last attempt failed.
  setAnonymous: () => set({ status: "anonymous", user: null }),
  setError: (error) => set({ error }),
}));

type UseAuthStore = {
  (): AuthState;
  <T>(selector: (state: AuthState) => T): T;
} & typeof authStore;

function useAuth(): AuthState;
function useAuth<T>(selector: (state: AuthState) => T): T;
function useAuth<T>(selector?: (state: AuthState) => T) {
  // An absent selector falls back to zustand's identity default.
  return useStore(authStore, selector as (state: AuthState) => T);
}

/** React hook over the store, with the store's own methods (getState, setState, subscribe). */
export const useAuthStore: UseAuthStore = Object.assign(useAuth, authStore);
