/** The platform's pages shown inside the application, by route path, with their header title. */
export interface EmbeddedPage {
  path: string;
  title: string;
}

export const EMBEDDED_PAGES: readonly EmbeddedPage[] = [
  { path: "/dashboard", title: "Tableau de bord" },
  { path: "/analytics", title: "Statistiques" },
  { path: "/orders", title: "Commandes" },
  { path: "/customers", title: "Clients" },
  { path: "/inbox", title: "Boîte de réception" },
  { path: "/marketing", title: "Marketing" },
  { path: "/products", title: "Produits" },
  { path: "/stocks", title: "Inventaire & Stock" },
  { path: "/bills", title: "Dépenses" },
  { path: "/accounting", title: "Comptabilité" },
  { path: "/settings", title: "Paramètres" },
  { path: "/profile", title: "Mon compte" },
];

export const EMBED_SESSION_MISSING = "Session introuvable — reconnectez-vous.";

export function findEmbeddedPage(path: string): EmbeddedPage | undefined {
  return EMBEDDED_PAGES.find((page) => page.path === path);
}

/** The frame's address: the path on the web application, then shell, token and company, in that order. */
export function frameAddress(appUrl: string, path: string, token: { accessToken: string; companyId: string }): string {
  const url = new URL(path, appUrl);
  url.search = "";
  url.searchParams.set("shell", "embedded");
  url.searchParams.set("token", token.accessToken);
  url.searchParams.set("company_id", token.companyId);
  return url.toString();
}

export interface NavigateMessage {
  type: "vorena:embed:navigate";
  path: string;
}

export function navigateMessage(path: string): NavigateMessage {
  return { type: "vorena:embed:navigate", path };
}

/** What an embedded page reports about itself. */
export interface PageReport {
  path?: string;
  title?: string;
  subtitle?: string;
}

export interface IncomingMessage {
  origin: string;
  source: unknown;
  data: unknown;
}

/**
 * The page's report when the message really comes from our frame: its own window, the web
 * application's origin, and the page protocol's markers. Anything else gives null.
 */
export function acceptPageMessage(
  message: IncomingMessage,
  frameWindow: unknown,
  appUrl: string,
): PageReport | null {
  if (!frameWindow || message.source !== frameWindow) return null;
  if (message.origin !== new URL(appUrl).origin) return null;
  const data = message.data;
  if (typeof data !== "object" || data === null || Array.isArray(data)) return null;
  const record = data as Record<string, unknown>;
  if (record.source !== "vorena-embed" || record.type !== "page") return null;
  const text = (v: unknown) => (typeof v === "string" ? v : undefined);
  return { path: text(record.path), title: text(record.title), subtitle: text(record.subtitle) };
}

/** The header and the frame's path as they were. */
export interface FrameView {
  path: string | null;
  title: string;
  subtitle?: string;
}

/** An empty path or title keeps the old one; the subtitle is replaced, an absent one clears it. */
export function applyPageReport(view: FrameView, report: PageReport): FrameView {
  return {
    path: report.path ? report.path : view.path,
    title: report.title ? report.title : view.title,
    subtitle: report.subtitle,
  };
}
