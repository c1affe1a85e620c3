import { beforeEach, describe, expect, it } from "vitest";
import { errorText, setTransport, type Transport } from "../bridge";
import { useHostTransport } from "../test/host";
import { appConfig } from "./config";
import { getEmbedToken, restoreSession, signIn, signOut } from "./operations";
import { authStore, type AuthStatus } from "./store";

type Outcome = { ok: unknown } | { fail: string };
const profile = { id: 7, sub: "u-7", name: "Awa Diop", email: "awa@example.test", company: { id: "c1", name: "Boutique" } };

// Sign-in needs a browser; for the host's answers we script the transport and record the calls.
function scriptedHost(answers: Record<string, Outcome>) {
  const calls: [string, Record<string, unknown>][] = [];
  const transport: Transport = {
    async invoke(cmd, args) {
      calls.push([cmd, args]);
      const answer = answers[cmd];
      if (!answer) throw `unexpected ${cmd}`;
      if ("fail" in answer) throw answer.fail;
      return answer.ok;
    },
  };
  setTransport(transport);
  return calls;
}

function start(status: AuthStatus, error: string | null = null) {
  authStore.setState({ status, user: status === "authenticated" ? profile : null, error });
}

beforeEach(() => start("unknown"));

describe("store actions", () => {
  it("setAuthenticated sets the user and clears the error", () => {
    start("anonymous", "old");
    authStore.getState().setAuthenticated(profile);
    expect(authStore.getState()).toMatchObject({ status: "authenticated", user: profile, error: null });
  });

  it("setAnonymous drops the user and keeps the error; setError touches only the error", () => {
    start("authenticated", "kept");
    authStore.getState().setAnonymous();
    expect(authStore.getState()).toMatchObject({ status: "anonymous", user: null, error: "kept" });
    authStore.getState().setError("autre");
    expect(authStore.getState()).toMatchObject({ status: "anonymous", user: null, error: "autre" });
  });

  it("notifies subscribers on every change", () => {
    const seen: AuthStatus[] = [];
    const stop = authStore.subscribe((s) => seen.push(s.status));
    authStore.getState().setAnonymous();
    authStore.getState().setError("x");
    authStore.getState().setAuthenticated(null);
    stop();
    expect(seen).toEqual(["anonymous", "anonymous", "authenticated"]);
  });
});

describe("transitions", () => {
  it.each<[string, AuthStatus, () => Promise<unknown>, Record<string, Outcome>, object]>([
    ["restore yields a profile", "unknown", restoreSession, { auth_restore: { ok: profile } }, { status: "authenticated", user: profile, error: null }],
    ["restore yields null", "unknown", restoreSession, { auth_restore: { ok: null } }, { status: "anonymous", user: null, error: null }],
    ["restore fails silently", "unknown", restoreSession, { auth_restore: { fail: "trousseau illisible" } }, { status: "anonymous", user: null, error: null }],
    ["sign-in succeeds", "anonymous", signIn, { auth_login: { ok: profile } }, { status: "authenticated", user: profile, error: null }],
    ["sign-in without profile", "anonymous", signIn, { auth_login: { ok: null } }, { status: "authenticated", user: null, error: null }],
    ["sign-out succeeds", "authenticated", signOut, { auth_logout: { ok: null } }, { status: "anonymous", user: null }],
  ])("%s", async (_case, from, operation, answers, to) => {
    start(from);
    scriptedHost(answers);
    await operation();
    expect(authStore.getState()).toMatchObject(to);
  });

  it("a failed sign-in keeps the host's text, stays anonymous and rethrows", async () => {
    start("anonymous", "ancienne erreur");
    scriptedHost({ auth_login: { fail: "La connexion a expiré. Réessayez." } });
    const seen: (string | null)[] = [];
    const stop = authStore.subscribe((s) => seen.push(s.error));
    await expect(signIn()).rejects.toMatchObject({ message: "La connexion a expiré. Réessayez." });
    stop();
    expect(seen[0]).toBeNull(); // the old error is cleared before the attempt
    expect(authStore.getState()).toMatchObject({ status: "anonymous", user: null, error: "La connexion a expiré. Réessayez." });
  });

  it("a failed sign-out still signs out locally and reaches the caller", async () => {
    start("authenticated");
    scriptedHost({ auth_logout: { fail: "suppression refusée" } });
    await expect(signOut()).rejects.toMatchObject({ message: "suppression refusée" });
    expect(authStore.getState()).toMatchObject({ status: "anonymous", user: null });
  });

  it("sends the five sign-in parameters and the api address to the host", async () => {
    const calls = scriptedHost({ auth_login: { ok: null }, auth_restore: { ok: null }, auth_embed_token: { ok: { accessToken: "t", companyId: "c" } } });
    await signIn();
    await restoreSession();
    await expect(getEmbedToken()).resolves.toEqual({ accessToken: "t", companyId: "c" });
    const { appUrl, apiUrl, clientId } = appConfig;
    expect(calls).toEqual([
      ["auth_login", { params: { appUrl, apiUrl, clientId, redirectUri: "http://localhost:8462/callback", scope: "openid profile email company" } }],
      ["auth_restore", { apiUrl }],
      ["auth_embed_token", { apiUrl }],
    ]);
  });
});

// The keychain may be out of reach here (no session bus): whatever the host answers, the router
// must accept the command names and argument shapes, and the store must end signed out.
describe("against the host router without a stored session", () => {
  beforeEach(() => {
    useHostTransport();
  });

  const refusedShape = /invalid args|unknown command|not allowed/i;

  it("restore and sign-out end anonymous; the embedded token is refused with the host's text", async () => {
    await restoreSession();
    expect(authStore.getState()).toMatchObject({ status: "anonymous", error: null });
    start("authenticated");
    const logout = await signOut().then(() => "ok", (e: unknown) => e);
    expect(errorText(logout)).not.toMatch(refusedShape);
    expect(authStore.getState()).toMatchObject({ status: "anonymous", user: null });
    const refusal = await getEmbedToken().then(() => "accepted", (e: unknown) => e);
    expect(refusal).toMatchObject({ message: expect.stringMatching(/^(Session introuvable — reconnectez-vous\.|Trousseau indisponible: .+)$/) });
  });
});
