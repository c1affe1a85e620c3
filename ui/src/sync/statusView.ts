// What the status and network indicators show, as plain data for the components.
import { formatCount } from "../lib/format";
import type { SyncProgress, SyncState, SyncStatus } from "./state";

export interface SyncStatusView {
  dotColor: string;
  label: string;
  /** The last error, when there is one. */
  tooltip: string | undefined;
  /** "· N à envoyer" while operations wait to be pushed. */
  pendingText: string | undefined;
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
 * `progress` is that of a first pull under way.
 */
export function syncStatusView(state: SyncState | null, progress: SyncProgress | null = null): SyncStatusView {
  const status = state?.status ?? "idle";
  let label: string;
  if (status === "syncing" && progress) label = firstSyncLabel(progress);
  else if (status !== "idle") label = LABELS[status];
  else if (state?.lastSyncAt != null) label = "À jour · " + timeFormat.format(new Date(state.lastSyncAt));
  else label = "En attente";
  const pending = state?.pendingCount ?? 0;
  return {
    dotColor: DOT_COLORS[status],
    label,
    tooltip: state?.lastError || undefined,
    pendingText: pending > 0 ? `· ${pending} à envoyer` : undefined,
  };
}

export function networkView(online: boolean): NetworkView {
  return online
    ? { dotColor: "#10b981", label: "En ligne", tooltip: "Connecté à Internet" }
    : { dotColor: "#f59e0b", label: "Hors ligne", tooltip: "Mode hors-ligne" };
}
