import { describe, expect, it } from "vitest";
import {
  breadcrumb,
  companyName,
  displayName,
  initials,
  isActive,
  readCollapsed,
  SIDEBAR_COLLAPSED_KEY,
  SIDEBAR_ENTRIES,
  SIDEBAR_SECTIONS,
  sidebarGroups,
  writeCollapsed,
  type SidebarEntry,
} from "./rules";
import { memoryStorage } from "../test/memoryStorage";

describe("sidebar data", () => {
  it("lists the sections and entries in display order", () => {
    expect(SIDEBAR_SECTIONS.map((s) => `${s.key}:${s.title}`)).toEqual([
      "home:Accueil",
      "sales:Ventes",
      "communication:Communication",
      "catalog:Catalogue",
      "finance:Finances",
      "account:Avancé",
    ]);
    expect(SIDEBAR_ENTRIES.map((e) => [e.id, e.section, e.route, e.label, e.action])).toEqual([
      ["dashboard", "home", "/dashboard", "Tableau de bord", "navigate"],
      ["analytics", "home", "/analytics", "Statistiques", "navigate"],
      ["pos", "sales", "/pos", "Point de vente", "navigate"],
      ["orders", "sales", "/orders", "Commandes", "navigate"],
      ["customers", "sales", "/customers", "Clients", "navigate"],
      ["inbox", "communication", "/inbox", "Boîte de réception", "navigate"],
      ["marketing", "communication", "/marketing", "Marketing", "navigate"],
      ["products", "catalog", "/products", "Produits", "navigate"],
      ["stocks", "catalog", "/stocks", "Inventaire & Stock", "navigate"],
      ["bills", "finance", "/bills", "Dépenses", "navigate"],
      ["accounting", "finance", "/accounting", "Comptabilité", "navigate"],
      ["settings", "account", "/settings", "Paramètres", "navigate"],
      ["profile", "account", "/profile", "Mon compte", "navigate"],
      ["logout", "account", "/logout", "Déconnexion", "signOut"],
    ]);
    expect(SIDEBAR_ENTRIES.filter((e) => e.soon)).toEqual([]);
  });

  it("groups entries by section in order and drops empty sections", () => {
    expect(sidebarGroups().map((g) => [g.section.key, g.entries.length])).toEqual([
      ["home", 2],
      ["sales", 3],
      ["communication", 2],
      ["catalog", 2],
      ["finance", 2],
      ["account", 3],
    ]);
    const onlyFinance = SIDEBAR_ENTRIES.filter((e): e is SidebarEntry => e.section === "finance");
    expect(sidebarGroups(SIDEBAR_SECTIONS, onlyFinance).map((g) => g.section.key)).toEqual(["finance"]);
  });
});

describe("isActive", () => {
  it.each([
    ["/stocks", "/stocks", true],
    ["/stocks", "/stocks/42", true],
    ["/orders", "/stocks", false],
    ["/orders", "/", false],
    ["/", "/", true],
    ["/", "/orders", false],
  ])("route %s at path %s → %s", (route, path, expected) => {
    expect(isActive(route, path)).toBe(expected);
  });

  it("marks exactly the stock entry at /stocks", () => {
    expect(SIDEBAR_ENTRIES.filter((e) => isActive(e.route, "/stocks")).map((e) => e.label)).toEqual([
      "Inventaire & Stock",
    ]);
  });
});

describe("breadcrumb", () => {
  it.each([
    ["/", []],
    ["", []],
    ["/orders", [{ label: "Orders" }]],
    ["/orders/", [{ label: "Orders" }]],
    [
      "/orders/new-order/line-items",
      [
        { label: "Orders", to: "/orders" },
        { label: "New order", to: "/orders/new-order" },
        { label: "Line items" },
      ],
    ],
    ["/%C3%A9tat-des-lieux", [{ label: "État des lieux" }]],
    ["/bad%E0%A4", [{ label: "Bad%E0%A4" }]],
  ])("%s", (path, expected) => {
    expect(breadcrumb(path)).toEqual(expected);
  });
});

describe("initials", () => {
  it.each([
    ["Jean Dupont", "JD"],
    ["jean paul dupont", "JP"],
    ["  marie   curie ", "MC"],
    ["Émile", "É"],
    ["vorena", "V"],
    ["", ""],
    ["   ", ""],
  ])("%j → %j", (name, expected) => {
    expect(initials(name)).toBe(expected);
  });
});

describe("displayName and companyName", () => {
  it.each([
    [{ name: "Jean Dupont", email: "jean@example.com" }, "Jean Dupont"],
    [{ name: "", email: "jean@example.com" }, "jean@example.com"],
    [{ name: null, email: "jean@example.com" }, "jean@example.com"],
    [{ name: "  ", email: "" }, "Utilisateur"],
    [{}, "Utilisateur"],
    [null, "Utilisateur"],
  ])("user %j is shown as %j", (user, expected) => {
    expect(displayName(user)).toBe(expected);
  });

  it.each([
    [{ company: { name: "Boulangerie Martin" } }, "Boulangerie Martin"],
    [{ company: { name: "" } }, "Vorena"],
    [{ company: null }, "Vorena"],
    [null, "Vorena"],
  ])("company of %j is %j", (user, expected) => {
    expect(companyName(user)).toBe(expected);
  });
});

describe("collapse state", () => {
  it.each([
    [undefined, false],
    ["false", false],
    ["true", true],
    ["garbage", false],
  ])("stored %j reads as collapsed=%s", (stored, expected) => {
    const storage = memoryStorage(stored === undefined ? {} : { [SIDEBAR_COLLAPSED_KEY]: stored });
    expect(readCollapsed(storage)).toBe(expected);
  });

  it("writes true/false under the frame's key and reads it back", () => {
    const storage = memoryStorage();
    writeCollapsed(true, storage);
    expect(storage.data.get("desktop-sidebar-collapsed")).toBe("true");
    expect(readCollapsed(storage)).toBe(true);
    writeCollapsed(false, storage);
    expect(storage.data.get("desktop-sidebar-collapsed")).toBe("false");
    expect(readCollapsed(storage)).toBe(false);
  });

  it("survives a storage that throws", () => {
    const broken = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("full");
      },
    };
    expect(readCollapsed(broken)).toBe(false);
    expect(() => writeCollapsed(true, broken)).not.toThrow();
  });
});
