// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { MemoryRouter } from "react-router-dom";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { authStore, signOut, type AuthUser } from "../auth";
import { openDatabase, setTransport, type Database } from "../bridge";
import { bridgeHome, type BridgeHome } from "../test/bridgeHome";
import { SUPPORT_CHAT_URL } from "../lib/config";
import { watchOnlineState } from "../sync/online";
import { AppFrame, type AppFrameProps } from "./AppFrame";
import { BUTTON_PRIMARY, BUTTON_SECONDARY } from "./Modal";

vi.mock("../auth", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../auth")>()),
  signOut: vi.fn(),
}));

const signOutMock = vi.mocked(signOut);

const USER: AuthUser = { name: "Jeanne Marie Dupont", email: "jeanne@example.com", company: { name: "Boulangerie Martin" } };

function renderFrame(path: string, props: Partial<AppFrameProps> = {}) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <AppFrame title="Commandes" {...props}>
        {props.children ?? <p>contenu de la page</p>}
      </AppFrame>
    </MemoryRouter>,
  );
}

function deferred() {
  let resolve!: () => void;
  const promise = new Promise<void>((r) => (resolve = r));
  return { promise, resolve };
}

// A host of this file's own: signing out first reads what the platform has not received.
let home: BridgeHome;
let db: Database;
beforeAll(async () => {
  home = bridgeHome();
  setTransport((await home.start()).transport);
  db = await openDatabase();
});
afterAll(async () => {
  setTransport(null);
  await home.dispose();
});

beforeEach(async () => {
  localStorage.clear();
  authStore.getState().setAuthenticated(USER);
  signOutMock.mockReset();
  await db.execute("DELETE FROM _outbox");
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("breadcrumb", () => {
  it("shows a home link and the current page at /orders", () => {
    renderFrame("/orders");
    const crumbs = within(screen.getByTestId("breadcrumb"));
    expect(crumbs.getByRole("link", { name: "Accueil" }).getAttribute("href")).toBe("/");
    expect(crumbs.getByText("Orders").getAttribute("aria-current")).toBe("page");
    expect(crumbs.queryByRole("link", { name: "Orders" })).toBeNull();
  });

  it("links every crumb but the last on a nested path", () => {
    renderFrame("/orders/new-order");
    const crumbs = within(screen.getByTestId("breadcrumb"));
    expect(crumbs.getAllByRole("link").map((a) => [a.textContent || a.getAttribute("aria-label"), a.getAttribute("href")])).toEqual([
      ["Accueil", "/"],
      ["Orders", "/orders"],
    ]);
    expect(crumbs.getByText("New order").getAttribute("aria-current")).toBe("page");
  });
});

describe("sidebar", () => {
  it("marks only the stock entry active at /stocks", () => {
    renderFrame("/stocks");
    const nav = within(screen.getByRole("navigation", { name: "Navigation principale" }));
    const current = nav.getAllByRole("link").filter((a) => a.getAttribute("aria-current") === "page");
    expect(current.map((a) => a.textContent)).toEqual(["Inventaire & Stock"]);
  });

  it("collapses to icons with tooltips, stores the state and expands back", () => {
    renderFrame("/orders");
    const sidebar = screen.getByTestId("sidebar");
    expect(within(sidebar).getByText("Commandes")).toBeTruthy();
    expect(within(sidebar).getByText("Ventes")).toBeTruthy();

    fireEvent.click(screen.getByTestId("sidebar-toggle"));
    expect(localStorage.getItem("desktop-sidebar-collapsed")).toBe("true");
    expect(within(sidebar).queryByText("Commandes")).toBeNull();
    expect(within(sidebar).queryByText("Ventes")).toBeNull();
    const orders = within(sidebar).getByRole("link", { name: "Commandes" });
    expect(orders.getAttribute("title")).toBe("Commandes");
    expect(within(sidebar).getByRole("button", { name: "Déconnexion" }).getAttribute("title")).toBe("Déconnexion");

    fireEvent.click(screen.getByTestId("sidebar-toggle"));
    expect(localStorage.getItem("desktop-sidebar-collapsed")).toBe("false");
    expect(within(sidebar).getByText("Commandes")).toBeTruthy();
    expect(within(sidebar).getByRole("link", { name: "Commandes" }).getAttribute("title")).toBeNull();
  });

  it("starts collapsed when the stored state says so", () => {
    localStorage.setItem("desktop-sidebar-collapsed", "true");
    renderFrame("/orders");
    expect(screen.getByTestId("sidebar").getAttribute("data-collapsed")).toBe("true");
    expect(within(screen.getByTestId("sidebar")).queryByText("Commandes")).toBeNull();
  });

  it.each([
    [USER, "Boulangerie Martin", "BM"],
    [{ name: "Jeanne", email: "jeanne@example.com" }, "Vorena", "V"],
  ])("company card for %j shows %s with initials %s", (user, name, letters) => {
    authStore.getState().setAuthenticated(user);
    renderFrame("/dashboard");
    const card = within(screen.getByTestId("company-card"));
    expect(card.getByText(name)).toBeTruthy();
    expect(card.getByText(letters)).toBeTruthy();
  });

  it("signs out from the Déconnexion entry, showing the pending label", async () => {
    const pending = deferred();
    signOutMock.mockReturnValue(pending.promise);
    renderFrame("/dashboard");
    const entry = within(screen.getByTestId("sidebar")).getByRole("button", { name: "Déconnexion" });
    fireEvent.click(entry);
    fireEvent.click(entry);
    expect(entry.textContent).toBe("Déconnexion…");
    await waitFor(() => expect(signOutMock).toHaveBeenCalledTimes(1));
    expect(screen.queryByTestId("sign-out-warning")).toBeNull();
    await act(async () => pending.resolve());
    expect(entry.textContent).toBe("Déconnexion");
    expect(signOutMock).toHaveBeenCalledTimes(1);
  });

  it("asks first when sales have not reached the platform, and signs out only when told to", async () => {
    const queue = (opId: string, entity: string, status: string) =>
      db.execute(
        "INSERT INTO _outbox (op_id, entity, entity_id, op_type, payload, created_at, status) VALUES (?, ?, ?, 'create', '{}', 1, ?)",
        [opId, entity, opId, status],
      );
    await queue("o1", "orders", "pending");
    await queue("o2", "orders", "failed");
    await queue("p1", "payments", "pending");
    await queue("gone", "orders", "synced");
    signOutMock.mockResolvedValue();
    renderFrame("/dashboard");
    const entry = within(screen.getByTestId("sidebar")).getByRole("button", { name: "Déconnexion" });

    fireEvent.click(entry);
    const warning = await screen.findByTestId("sign-out-warning");
    expect(warning.textContent).toContain("2 ventes n'ont pas encore été reçues par la plateforme (et 1 autre opération).");
    expect(warning.textContent).toContain("Elles restent enregistrées sur cet appareil");
    expect(warning.textContent).toContain("elles attendront dans « Envoi vers la plateforme » le retour de cette entreprise.");
    expect(entry.textContent).toBe("Déconnexion");
    // Staying is the primary choice; leaving anyway the secondary one.
    expect(within(warning).getByRole("button", { name: "Annuler" }).className).toBe(BUTTON_PRIMARY);
    expect(screen.getByTestId("sign-out-confirm").className).toBe(BUTTON_SECONDARY);
    fireEvent.click(within(warning).getByRole("button", { name: "Annuler" }));
    expect(screen.queryByTestId("sign-out-warning")).toBeNull();
    expect(signOutMock).not.toHaveBeenCalled();

    fireEvent.click(entry);
    fireEvent.click(await screen.findByTestId("sign-out-confirm"));
    await waitFor(() => expect(signOutMock).toHaveBeenCalledTimes(1));
    expect(screen.queryByTestId("sign-out-warning")).toBeNull();
  });
});

describe("user menu", () => {
  it("shows initials, then name, e-mail and Se déconnecter, which signs out", async () => {
    const pending = deferred();
    signOutMock.mockReturnValue(pending.promise);
    renderFrame("/dashboard");
    const button = screen.getByTestId("user-menu-button");
    expect(button.textContent).toContain("JM");
    expect(button.textContent).toContain("Jeanne Marie Dupont");
    expect(screen.queryByRole("menu")).toBeNull();

    fireEvent.click(button);
    const menu = within(screen.getByRole("menu"));
    expect(menu.getByText("Jeanne Marie Dupont")).toBeTruthy();
    expect(menu.getByText("jeanne@example.com")).toBeTruthy();
    const item = menu.getByRole("menuitem");
    expect(item.textContent).toBe("Se déconnecter");

    fireEvent.click(item);
    expect(item.textContent).toBe("Déconnexion…");
    await waitFor(() => expect(signOutMock).toHaveBeenCalledTimes(1));
    expect((item as HTMLButtonElement).disabled).toBe(true);
    await act(async () => pending.resolve());
    expect(item.textContent).toBe("Se déconnecter");
  });

  it("falls back to the e-mail, then to Utilisateur", () => {
    authStore.getState().setAuthenticated({ email: "caisse@example.com" });
    const { unmount } = renderFrame("/dashboard");
    expect(screen.getByTestId("user-menu-button").textContent).toContain("caisse@example.com");
    unmount();
    authStore.getState().setAuthenticated(null);
    renderFrame("/dashboard");
    expect(screen.getByTestId("user-menu-button").textContent).toContain("Utilisateur");
  });

  it("closes on Escape", () => {
    renderFrame("/dashboard");
    fireEvent.click(screen.getByTestId("user-menu-button"));
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
  });
});

describe("top bar", () => {
  it("offers an inert search field, the help button and the disabled slots", () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    renderFrame("/dashboard");
    const search = screen.getByPlaceholderText("Rechercher ou aller à…") as HTMLInputElement;
    expect(search.readOnly).toBe(true);
    expect(search.closest("[title]")?.getAttribute("title")).toBe("Recherche globale — bientôt disponible");

    fireEvent.click(screen.getByRole("button", { name: "Aide" }));
    expect(open).toHaveBeenCalledWith(SUPPORT_CHAT_URL, "_blank");

    expect(screen.getByText("En attente")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Synchroniser" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByTitle("Réglages — bientôt disponible")).toBeTruthy();
    expect(within(screen.getByTestId("apps-rail")).getByText("Apps")).toBeTruthy();
    expect(screen.getByTitle("Bientôt disponible").querySelector("button")?.disabled).toBe(true);
  });

  it("follows the browser's online and offline events, with the tooltips", () => {
    const onLine = vi.spyOn(navigator, "onLine", "get").mockReturnValue(true);
    const stop = watchOnlineState();
    try {
      renderFrame("/dashboard");
      const indicator = screen.getByTestId("network-indicator");
      expect([indicator.textContent, indicator.title]).toEqual(["En ligne", "Connecté à Internet"]);
      onLine.mockReturnValue(false);
      act(() => void window.dispatchEvent(new Event("offline")));
      expect([indicator.textContent, indicator.title]).toEqual(["Hors ligne", "Mode hors-ligne"]);
      onLine.mockReturnValue(true);
      act(() => void window.dispatchEvent(new Event("online")));
      expect(indicator.textContent).toBe("En ligne");
    } finally {
      stop();
    }
  });
});

describe("page", () => {
  it("shows title, subtitle, the caller's content class and the footer unless hidden", () => {
    const { unmount } = renderFrame("/orders", { title: "Commandes", subtitle: "Toutes les ventes", contentClassName: "p-0 h-full" });
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Commandes");
    expect(screen.getByText("Toutes les ventes")).toBeTruthy();
    const content = screen.getByTestId("frame-content");
    expect(within(content).getByText("contenu de la page").parentElement?.className).toBe("p-0 h-full");
    expect(screen.getByTestId("frame-footer")).toBeTruthy();
    unmount();
    renderFrame("/orders", { hideFooter: true });
    expect(screen.queryByTestId("frame-footer")).toBeNull();
  });
});
