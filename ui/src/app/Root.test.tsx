// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryRouter, useNavigate, type NavigateFunction } from "react-router-dom";
import { setTransport } from "../bridge";
import { appConfig, authStore } from "../auth";
import { Root } from "./Root";
import { SyncProvider } from "../providers/SyncProvider";
import { SyncEngine } from "../sync/engine";
import type { OutboxOperation } from "../sync/types";

type Answer = (args: Record<string, unknown>) => unknown;

// The browser sign-in cannot run here: the host is scripted per command, answers may be deferred.
function scriptedHost(answers: Record<string, Answer>) {
  const calls: string[] = [];
  setTransport({
    async invoke(cmd, args) {
      calls.push(cmd);
      const answer = answers[cmd];
      if (answer) return answer(args);
      if (cmd === "app.version") return "0.1.0";
      return null;
    },
  });
  return calls;
}

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((ok, ko) => {
    resolve = ok;
    reject = ko;
  });
  return { promise, resolve, reject };
}

let navigate: NavigateFunction;
function Navigator() {
  navigate = useNavigate();
  return null;
}

function show(path: string) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <Navigator />
      <Root />
    </MemoryRouter>,
  );
}

const profile = { name: "Awa Diop", email: "awa@example.test", company: { id: "c1", name: "Boutique Awa" } };
const pair = { accessToken: "tok-1", companyId: "c1" };

beforeEach(() => {
  authStore.setState({ status: "unknown", user: null, error: null });
  localStorage.clear();
});

afterEach(() => {
  cleanup();
  setTransport(null);
  vi.restoreAllMocks();
});

describe("start and sign-in", () => {
  it("shows the restore wait, then the sign-in screen without an error box", async () => {
    const restore = deferred<unknown>();
    scriptedHost({ auth_restore: () => restore.promise });
    show("/");
    expect(screen.getByTestId("waiting-title").textContent).toBe("Chargement…");
    expect(screen.getByTestId("waiting-hint").textContent).toBe("Restauration de votre session.");

    await act(async () => restore.resolve(null));
    expect(await screen.findByTestId("signin-button")).toHaveProperty("textContent", "Se connecter avec Vorena");
    expect(screen.queryByTestId("signin-error")).toBeNull();
    expect((await screen.findByTestId("signin-version")).textContent).toBe("Version 0.1.0");
  });

  it("a failing restore also lands on the sign-in screen silently", async () => {
    scriptedHost({ auth_restore: () => Promise.reject("trousseau illisible") });
    show("/orders");
    await screen.findByTestId("signin-button");
    expect(screen.queryByTestId("signin-error")).toBeNull();
  });

  it("waits during sign-in, shows the host's failure, and clears it on the next attempt", async () => {
    let attempt = deferred<unknown>();
    scriptedHost({ auth_login: () => attempt.promise, auth_embed_token: () => pair });
    show("/login");
    fireEvent.click(await screen.findByTestId("signin-button"));
    expect(screen.getByTestId("waiting-title").textContent).toBe("Connexion en cours…");
    expect(screen.getByTestId("waiting-hint").textContent).toBe("Terminez la connexion dans la fenêtre de votre navigateur.");

    await act(async () => attempt.reject("La connexion a expiré. Réessayez."));
    expect((await screen.findByTestId("signin-error")).textContent).toBe("La connexion a expiré. Réessayez.");

    attempt = deferred<unknown>();
    fireEvent.click(screen.getByTestId("signin-button"));
    expect(authStore.getState().error).toBeNull();
    await act(async () => attempt.resolve(profile));
    expect(await screen.findByTestId("embedded-frame")).toBeTruthy();
    expect(authStore.getState()).toMatchObject({ status: "authenticated", error: null });
  });
  it.each([
    ["the button", () => fireEvent.click(screen.getByTestId("waiting-cancel"))],
    ["Escape", () => fireEvent.keyDown(window, { key: "Escape" })],
  ])("cancels the waiting sign-in with %s and is back on the sign-in screen without an error", async (_how, cancel) => {
    const attempt = deferred<unknown>();
    const calls = scriptedHost({
      auth_login: () => attempt.promise,
      auth_cancel_login: () => {
        attempt.reject("Connexion annulée.");
        return null;
      },
    });
    show("/login");
    fireEvent.click(await screen.findByTestId("signin-button"));
    expect(screen.getByTestId("waiting-cancel").textContent).toBe("Annuler");
    await act(async () => cancel());
    expect(await screen.findByTestId("signin-button")).toBeTruthy();
    expect(calls).toContain("auth_cancel_login");
    await act(async () => attempt.promise.catch(() => undefined));
    expect(screen.queryByTestId("signin-error")).toBeNull();
    expect(authStore.getState()).toMatchObject({ status: "anonymous", error: null });
  });
});

describe("embedded pages", () => {
  function signedIn(embed: Answer) {
    return scriptedHost({ auth_restore: () => profile, auth_embed_token: embed });
  }

  it("builds the frame address once, then navigates the same frame between pages", async () => {
    const calls = signedIn(() => pair);
    show("/orders");
    const frame = (await screen.findByTestId("embedded-frame")) as HTMLIFrameElement;
    const address = new URL(frame.src);
    expect(`${address.origin}${address.pathname}`).toBe(new URL("/orders", appConfig.appUrl).toString());
    expect([...address.searchParams]).toEqual([
      ["shell", "embedded"],
      ["token", "tok-1"],
      ["company_id", "c1"],
    ]);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Commandes");

    const post = vi.spyOn(frame.contentWindow!, "postMessage").mockImplementation(() => {});
    await act(async () => navigate("/customers"));
    expect(post).toHaveBeenCalledWith({ type: "vorena:embed:navigate", path: "/customers" }, "*");
    expect(screen.getByTestId("embedded-frame")).toBe(frame);
    expect(frame.src).toBe(address.toString());
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Clients");

    // Off the listed pages the layer hides but keeps its frame; coming back posts again.
    await act(async () => navigate("/pos"));
    expect(screen.getByTestId("embedded-layer").hidden).toBe(true);
    await act(async () => navigate("/orders"));
    expect(screen.getByTestId("embedded-frame")).toBe(frame);
    expect(post).toHaveBeenLastCalledWith({ type: "vorena:embed:navigate", path: "/orders" }, "*");
    expect(calls.filter((c) => c === "auth_embed_token")).toHaveLength(1);
  });

  it("takes header reports only from its own frame, on the web application's origin", async () => {
    signedIn(() => pair);
    show("/orders");
    const frame = (await screen.findByTestId("embedded-frame")) as HTMLIFrameElement;
    const origin = new URL(appConfig.appUrl).origin;
    const report = { source: "vorena-embed", type: "page", path: "/orders/9", title: "Commande 9", subtitle: "Payée" };
    const send = (data: unknown, from: { origin: string; source: Window | null }) =>
      act(async () => {
        window.dispatchEvent(new MessageEvent("message", { data, origin: from.origin, source: from.source }));
      });

    await send(report, { origin: "https://evil.example.test", source: frame.contentWindow });
    await send(report, { origin, source: window });
    await send({ ...report, source: "autre" }, { origin, source: frame.contentWindow });
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Commandes");

    await send(report, { origin, source: frame.contentWindow });
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Commande 9");
    expect(screen.getByText("Payée")).toBeTruthy();
  });

  it("shows the session message on a token failure and retries at the next listed page", async () => {
    let answer = deferred<unknown>();
    signedIn(() => answer.promise);
    show("/orders");
    expect((await screen.findByTestId("embedded-loading")).textContent).toBe("Chargement…");
    await act(async () => answer.reject("unauthorized"));
    expect((await screen.findByTestId("embedded-error")).textContent).toBe("Session introuvable — reconnectez-vous.");

    answer = deferred<unknown>();
    await act(async () => navigate("/stocks"));
    await act(async () => answer.resolve(pair));
    const frame = (await screen.findByTestId("embedded-frame")) as HTMLIFrameElement;
    expect(new URL(frame.src).pathname).toBe("/stocks");
  });

  it("counts a malformed token answer as a failure", async () => {
    signedIn(() => null);
    show("/orders");
    expect((await screen.findByTestId("embedded-error")).textContent).toBe("Session introuvable — reconnectez-vous.");
  });

  it("unmounts with sign-out and fetches a new token at the next sign-in", async () => {
    const calls = signedIn(() => pair);
    show("/dashboard");
    await screen.findByTestId("embedded-frame");
    await act(async () => authStore.getState().setAnonymous());
    expect(await screen.findByTestId("signin-button")).toBeTruthy();
    expect(screen.queryByTestId("embedded-frame")).toBeNull();
    await act(async () => authStore.getState().setAuthenticated(profile));
    await screen.findByTestId("embedded-frame");
    expect(calls.filter((c) => c === "auth_embed_token")).toHaveLength(2);
  });

  // A new till's first tick pulls the whole catalogue: the platform's page waits for it.
  it("loads the platform's page only once the first sync has ended", async () => {
    const calls = signedIn(() => pair);
    const firstPush = deferred<OutboxOperation[]>();
    const engine = new SyncEngine({
      transport: { pull: async () => ({ changes: {}, has_more: false }), push: async () => ({ results: [], conflicts: [] }) },
      store: {
        claimOutbox: () => firstPush.promise,
        resolveOutbox: async () => {},
        getCursor: async () => null,
        applyPage: async () => {},
        outboxSummary: async () => ({ pendingCount: 0, failedCount: 0, oldestPendingAt: null }),
      },
      entities: [],
      isOnline: () => true,
    });
    render(
      <MemoryRouter initialEntries={["/orders"]}>
        <SyncProvider createEngine={async () => engine}>
          <Root />
        </SyncProvider>
      </MemoryRouter>,
    );
    expect((await screen.findByTestId("embedded-loading")).textContent).toBe("Chargement…");
    await act(async () => new Promise((r) => setTimeout(r, 50)));
    expect(calls).not.toContain("auth_embed_token");
    expect(screen.queryByTestId("embedded-frame")).toBeNull();

    await act(async () => firstPush.resolve([]));
    expect(await screen.findByTestId("embedded-frame")).toBeTruthy();
    expect(calls).toContain("auth_embed_token");
    engine.stop();
  });
});
