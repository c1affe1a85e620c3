import {
  Boxes,
  Calculator,
  ChartColumn,
  CircleUser,
  Inbox,
  LayoutDashboard,
  LogOut,
  type LucideIcon,
  Megaphone,
  Package,
  Receipt,
  Settings,
  ShoppingCart,
  Users,
  Wallet,
} from "lucide-react";
import { readStored, webStorage, writeStored, type ReadStore, type WriteStore } from "../lib/storage";

export type SectionKey = "home" | "sales" | "communication" | "catalog" | "finance" | "account";

export interface SidebarSection {
  key: SectionKey;
  title: string;
}

export interface SidebarEntry {
  id: string;
  section: SectionKey;
  route: string;
  label: string;
  icon: LucideIcon;
  action: "navigate" | "signOut";
  /** Greyed with a "Bientôt" badge and inert. */
  soon?: boolean;
}

export const SIDEBAR_SECTIONS: readonly SidebarSection[] = [
  { key: "home", title: "Accueil" },
  { key: "sales", title: "Ventes" },
  { key: "communication", title: "Communication" },
  { key: "catalog", title: "Catalogue" },
  { key: "finance", title: "Finances" },
  { key: "account", title: "Avancé" },
];

export const SIDEBAR_ENTRIES: readonly SidebarEntry[] = [
  { id: "dashboard", section: "home", route: "/dashboard", label: "Tableau de bord", icon: LayoutDashboard, action: "navigate" },
  { id: "analytics", section: "home", route: "/analytics", label: "Statistiques", icon: ChartColumn, action: "navigate" },
  { id: "pos", section: "sales", route: "/pos", label: "Point de vente", icon: ShoppingCart, action: "navigate" },
  { id: "orders", section: "sales", route: "/orders", label: "Commandes", icon: Receipt, action: "navigate" },
  { id: "customers", section: "sales", route: "/customers", label: "Clients", icon: Users, action: "navigate" },
  { id: "inbox", section: "communication", route: "/inbox", label: "Boîte de réception", icon: Inbox, action: "navigate" },
  { id: "marketing", section: "communication", route: "/marketing", label: "Marketing", icon: Megaphone, action: "navigate" },
  { id: "products", section: "catalog", route: "/products", label: "Produits", icon: Package, action: "navigate" },
  { id: "stocks", section: "catalog", route: "/stocks", label: "Inventaire & Stock", icon: Boxes, action: "navigate" },
  { id: "bills", section: "finance", route: "/bills", label: "Dépenses", icon: Wallet, action: "navigate" },
  { id: "accounting", section: "finance", route: "/accounting", label: "Comptabilité", icon: Calculator, action: "navigate" },
  { id: "settings", section: "account", route: "/settings", label: "Paramètres", icon: Settings, action: "navigate" },
  { id: "profile", section: "account", route: "/profile", label: "Mon compte", icon: CircleUser, action: "navigate" },
  { id: "logout", section: "account", route: "/logout", label: "Déconnexion", icon: LogOut, action: "signOut" },
];

export interface SectionGroup {
  section: SidebarSection;
  entries: SidebarEntry[];
}

/** Sections in display order with their entries; a section without entries is left out. */
export function sidebarGroups(
  sections: readonly SidebarSection[] = SIDEBAR_SECTIONS,
  entries: readonly SidebarEntry[] = SIDEBAR_ENTRIES,
): SectionGroup[] {
  return sections
    .map((section) => ({ section, entries: entries.filter((e) => e.section === section.key) }))
    .filter((g) => g.entries.length > 0);
}

/** "/" is active only at "/" itself, otherwise it would light up on every page. */
export function isActive(route: string, path: string): boolean {
  if (route === "/") return path === "/";
  return path.startsWith(route);
}

export interface Crumb {
  label: string;
  /** Absent on the last crumb: the current page is not a link. */
  to?: string;
}

function decodeSegment(segment: string): string {
  try {
    return decodeURIComponent(segment);
  } catch {
    return segment;
  }
}

function capitalise(text: string): string {
  const first = text.charAt(0);
  return first.toLocaleUpperCase("fr") + text.slice(1);
}

export function breadcrumb(path: string): Crumb[] {
  const segments = path.split("/").filter((s) => s !== "");
  return segments.map((segment, i) => {
    const label = capitalise(decodeSegment(segment).replace(/-/g, " "));
    if (i === segments.length - 1) return { label };
    return { label, to: "/" + segments.slice(0, i + 1).join("/") };
  });
}

export { initials } from "../lib/format";

/** The profile fields the frame reads; everything is optional because the profile is server JSON. */
export interface FrameUser {
  name?: string | null;
  email?: string | null;
  company?: { name?: string | null } | null;
}

function nonEmpty(value: unknown): string | undefined {
  return typeof value === "string" && value.trim() !== "" ? value.trim() : undefined;
}

export const FALLBACK_USER_NAME = "Utilisateur";
export const FALLBACK_COMPANY_NAME = "Vorena";

export function displayName(user: FrameUser | null | undefined): string {
  return nonEmpty(user?.name) ?? nonEmpty(user?.email) ?? FALLBACK_USER_NAME;
}

export function companyName(user: FrameUser | null | undefined): string {
  return nonEmpty(user?.company?.name) ?? FALLBACK_COMPANY_NAME;
}

export const SIDEBAR_COLLAPSED_KEY = "desktop-sidebar-collapsed";

/** A missing or unreadable value means expanded. */
export function readCollapsed(storage: ReadStore | undefined = webStorage()): boolean {
  return readStored(SIDEBAR_COLLAPSED_KEY, storage) === "true";
}

/** Storage can be full or disabled; the toggle still works for this session. */
export function writeCollapsed(collapsed: boolean, storage: WriteStore | undefined = webStorage()): void {
  writeStored(SIDEBAR_COLLAPSED_KEY, collapsed ? "true" : "false", storage);
}
