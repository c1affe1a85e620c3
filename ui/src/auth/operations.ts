import { errorText, invoke } from "../bridge";
import { appConfig } from "./config";
import { authStore, type AuthUser } from "./store";

export interface EmbedToken {
  accessToken: string;
  companyId: string;
}

// Set by cancelSignIn for the attempt it ends: the user's own choice is no error to show.
let cancelled = false;

/** Runs the browser sign-in; the store keeps the host's text on failure and the failure is rethrown. */
export async function signIn(): Promise<void> {
  const { setError, setAuthenticated, setAnonymous } = authStore.getState();
  setError(null);
  cancelled = false;
  try {
    const { appUrl, apiUrl, clientId, redirectUri, scope } = appConfig;
    const user = await invoke<AuthUser | null>("auth_login", {
      params: { appUrl, apiUrl, clientId, redirectUri, scope },
    });
    setAuthenticated(user);
  } catch (e) {
    setError(cancelled ? null : errorText(e));
    setAnonymous();
    throw e;
  }
}

/** Ends the sign-in waiting for the browser: the host closes its listener and signIn() rejects. */
export async function cancelSignIn(): Promise<void> {
  cancelled = true;
  await invoke<void>("auth_cancel_login");
}

/** Never rejects: any failure simply leaves the user signed out, silently. */
export async function restoreSession(): Promise<void> {
  const { setAuthenticated, setAnonymous } = authStore.getState();
  try {
    const user = await invoke<AuthUser | null>("auth_restore", { apiUrl: appConfig.apiUrl });
    if (user === null || user === undefined) setAnonymous();
    else setAuthenticated(user);
  } catch {
    setAnonymous();
  }
}

/** Signs out locally whatever the host answers; the host's failure still reaches the caller. */
export async function signOut(): Promise<void> {
  try {
    await invoke<void>("auth_logout");
  } finally {
    authStore.getState().setAnonymous();
  }
}

export function getAccessToken(): Promise<string | null> {
  return invoke<string | null>("auth_access_token");
}

export function getEmbedToken(): Promise<EmbedToken> {
  return invoke<EmbedToken>("auth_embed_token", { apiUrl: appConfig.apiUrl });
}
