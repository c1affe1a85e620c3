// What the status and network indicators show, as plain data for the components.
import { formatCount, formatWait } from "../lib/format";
import type { SyncProgress, SyncState, SyncStatus } from "./state";

export interface SyncStatusView {
  dotColor: string;
  label: string;
  /** The last error, when there is one. */
  tooltip: string | undefined;
  /** "· N à envoyer" while operations wait to be pushed. */
  pendingText: string | undefined;
  /** "· N en échec" while operations the server refused wait for a retry. */
  failedText: string | undefined;
}

export interface NetworkView {
  dotColor: string;
  label: string;
  tooltip: string;
}

const DOT_COLORS: Record<SyncStatus, string> = {
  idle: "#10b981",
  syncing: "#f59e0b",
  offline: "#94a3b8",
  error: "#f59e0b",
  unauthorized: "#ef4444",
};

const LABELS: Record<Exclude<SyncStatus, "idle">, string> = {
  syncing: "Synchronisation…",
  offline: "Hors ligne",
  unauthorized: "Reconnexion requise",
  error: "Erreur de synchronisation",
};

const LATE_COLOR = "#f59e0b";
const STUCK_COLOR = "#ef4444";
const HOUR_MS = 3_600_000;
export const LATE_AFTER_MS = HOUR_MS;
export const STUCK_AFTER_MS = 24 * HOUR_MS;

const timeFormat = new Intl.DateTimeFormat("fr-FR", { hour: "2-digit", minute: "2-digit" });

const ENTITY_LABELS: Record<string, string> = {
  companies: "entreprise",
  users: "utilisateurs",
  shops: "boutiques",
  treasury_accounts: "comptes de trésorerie",
  taxes: "taxes",
  discounts: "remises",
  collections: "collections",
  products: "produits",
  customers: "clients",
  orders: "commandes",
};

/** "Première synchronisation… 12 400 éléments (produits)". */
export function firstSyncLabel({ entity, items }: SyncProgress): string {
  const what = items === 1 ? "élément" : "éléments";
  return `Première synchronisation… ${formatCount(items)} ${what} (${ENTITY_LABELS[entity] ?? entity})`;
}

/**
 * `state` null means that no engine runs: shown like an idle engine that never synced.
 * `progress` is that of a first pull under way. While the platform can be reached, an operation
 * waiting past an hour turns the dot amber and past a day red, the tooltip saying since when.
 */
export function syncStatusView(
  state: SyncState | null,
  progress: SyncProgress | null = null,
  now: number = Date.now(),
): SyncStatusView {
  const status = state?.status ?? "idle";
  let label: string;
  if (status === "syncing" && progress) label = firstSyncLabel(progress);
  else if (status !== "idle") label = LABELS[status];
  else if (state?.lastSyncAt != null) label = "À jour · " + timeFormat.format(new Date(state.lastSyncAt));
  else label = "En attente";
  const pending = state?.pendingCount ?? 0;
  const failed = state?.failedCount ?? 0;
  let dotColor = DOT_COLORS[status];
  let tooltip = state?.lastError || undefined;
  const online = status !== "offline" && status !== "unauthorized";
  const waited = pending > 0 && state?.oldestPendingAt != null ? now - state.oldestPendingAt : 0;
  if (online && waited > LATE_AFTER_MS) {
    dotColor = waited > STUCK_AFTER_MS ? STUCK_COLOR : LATE_COLOR;
    const why = `Envoi en retard : la plus ancienne opération attend depuis ${formatWait(waited)}.`;
    tooltip = tooltip ? `${why} ${tooltip}` : why;
  }
  return {
    dotColor,
    label,
    tooltip,
    pendingText: pending > 0 ? `· ${pending} à envoyer` : undefined,
    failedText: failed > 0 ? `· ${failed} en échec` : undefined,
  };
}

export function networkView(online: boolean): NetworkView {
  return online
    ? { dotColor: "#10b981", label: "En ligne", tooltip: "Connecté à Internet" }
    : { dotColor: "#f59e0b", label: "Hors ligne", tooltip: "Mode hors-ligne" };
}
