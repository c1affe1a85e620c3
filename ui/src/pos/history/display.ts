// What the order history dialog shows of an order: badges, the summary line, amounts and texts.
import { formatAmount, formatDayTime, formatMoney } from "../../lib/format";
import type { PosShop } from "../cart/types";
import { WALK_IN_CUSTOMER } from "../customers/customers";
import type { OrderSummary, OrderSummaryLine } from "./types";

export const HISTORY_TITLE = "Liste des commandes";
export const HISTORY_TEXT = "Ventes de cette caisse et commandes des autres canaux.";
export const HISTORY_SEARCH_PLACEHOLDER = "Référence ou client";
export const HISTORY_LOADING = "Chargement de l'historique…";
export const HISTORY_NO_MATCH = "Aucune commande ne correspond à la recherche.";
export const HISTORY_EMPTY = "Aucune commande pour le moment.";
export const HISTORY_FAILED = "Impossible de charger l'historique.";
export const NO_LINE_DETAIL = "Détail des articles indisponible pour cette commande.";
export const DISCOUNTS_LABEL = "Remises";
export const TAXES_LABEL = "Taxes";
export const UNTITLED_LINE = "Produit";
export const REPRINT_LABEL = "Réimprimer le reçu";
export const REPRINT_FAILED = "Impossible d'imprimer le reçu.";
export const HISTORY_SEARCH_PAUSE_MS = 120;

const ONLINE_SOURCES = new Set(["", "online", "website", "web", "shop"]);

/** "Caisse" for this till's sales, "En ligne" for the web channels, else the source as it stands. */
export function sourceBadge(source: string | null): string {
  const key = (source ?? "").trim().toLowerCase();
  if (key === "pos") return "Caisse";
  if (source === null || ONLINE_SOURCES.has(key)) return "En ligne";
  return source;
}

/** Nothing once the server has the order. */
export function syncBadge(syncStatus: string): string | null {
  if (syncStatus === "synced") return null;
  return syncStatus === "error" ? "Erreur d'envoi" : "À synchroniser";
}

export function paymentBadge(billingStatus: string | null): string | null {
  if (billingStatus === null || billingStatus.trim() === "") return null;
  if (billingStatus === "paid") return "Payée";
  if (billingStatus === "partially_paid") return "Partielle";
  return "Non payée";
}

/** The shop's currency display name, else the order's currency, else nothing. */
export function orderCurrency(order: Pick<OrderSummary, "shopId" | "currency">, shops: readonly PosShop[]): string {
  return shops.find((s) => s.id === order.shopId)?.currencyName ?? order.currency ?? "";
}

/** An amount with the order's currency, without a dangling space when it has none. */
export function orderMoney(amount: number, currency: string): string {
  return currency === "" ? formatAmount(amount) : formatMoney(amount, currency);
}

/** Date, customer and, for a company of several shops, the shop. */
export function orderLine(order: OrderSummary, shops: readonly PosShop[], severalShops: boolean): string {
  const parts = [formatDayTime(order.createdAt), order.customerName ?? WALK_IN_CUSTOMER];
  const shop = severalShops ? shops.find((s) => s.id === order.shopId) : undefined;
  if (shop) parts.push(shop.name);
  return parts.join(" · ");
}

/** "2 × Ndolé". */
export function lineLabel(line: OrderSummaryLine): string {
  return `${formatAmount(line.quantity)} × ${line.title ?? UNTITLED_LINE}`;
}

export const lineTotal = (line: OrderSummaryLine): number => line.price * line.quantity;

/** The text in place of the list, or null when orders are shown. */
export function historyNotice(state: {
  loading: boolean;
  error: string | null;
  orders: readonly OrderSummary[];
  ordersSearch: string;
}): string | null {
  if (state.error !== null) return state.error;
  if (state.orders.length > 0) return null;
  if (state.loading) return HISTORY_LOADING;
  return state.ordersSearch.trim() !== "" ? HISTORY_NO_MATCH : HISTORY_EMPTY;
}
