// Cash register sessions, framework-free: which accounts may hold the drawer, the counted
// amounts, the closing difference and the bodies sent to the platform.
import { formatAmount, formatMoney } from "../../lib/format";
import type { PosTreasuryAccount } from "../cart/types";

/** A closing further than this from the expected balance, either way, needs a reason. */
export const DIFFERENCE_THRESHOLD = 50;
export const OPENING_NOTES_MAX = 500;
export const CLOSING_NOTES_MAX = 1000;

export const OFFLINE_TEXT = "Gestion de caisse indisponible hors ligne.";
export const CHECKING_TEXT = "Vérification de la caisse…";
export const RETRY_CHECK_LABEL = "Réessayer";

/** The drawer line after a failed check: offline when the platform was out of reach, else its reason. */
export function checkFailedText(failure: string): string {
  return failure === UNREACHABLE_MESSAGE ? OFFLINE_TEXT : `Vérification de la caisse impossible : ${failure}`;
}
export const CLOSED_TEXT = "Caisse fermée — ouvrez une session pour encaisser en espèces.";
export const OPENED_MESSAGE = "Session de caisse ouverte.";
export const OPEN_FAILED_MESSAGE = "Impossible d'ouvrir la session de caisse.";
export const CLOSED_MESSAGE = "Session de caisse clôturée.";
export const APPROVAL_MESSAGE = "Clôture enregistrée — écart en attente d'approbation.";
export const CLOSE_FAILED_MESSAGE = "Impossible de clôturer la session de caisse.";
/** A request that never reached the platform: fetch's own text is not for the cashier. */
export const UNREACHABLE_MESSAGE = "La plateforme est injoignable — vérifiez la connexion internet.";
export const NO_DENOMINATIONS_TEXT = "Aucune coupure configurée pour cette devise — la session ouvrira avec un fond de caisse à zéro.";
export const DENOMINATIONS_FAILED_TEXT = "Les coupures n'ont pas pu être récupérées.";
export const EXPECTED_CHECKING_TEXT = "Actualisation du solde attendu…";
export const EXPECTED_FAILED_TEXT = "Le solde attendu n'a pas pu être actualisé.";
export const EXPECTED_BY_PLATFORM_TEXT = "L'écart sera calculé par la plateforme à la clôture.";
export const SESSION_GONE_TEXT = "Cette session de caisse n'est plus ouverte sur la plateforme.";

export interface CashSession {
  id: string;
  opened_at?: string | null;
  treasury_account?: { label?: string | null } | null;
  balance_expected?: number | null;
}

export interface Denomination {
  id: string;
  /** Face value in the currency's major unit. */
  value: number;
  /** The platform's name ("Pièce de 500"), when it gives one: coins and notes may share a value. */
  label?: string;
}

// A number as a platform's name may write it: grouped by threes with spaces or dots ("10 000",
// "10.000") and a decimal part after a comma, or bare digits with one after a comma or a dot.
const NAMED_NUMBER = /(\d{1,3}(?:[ \u00a0\u202f.]\d{3})+(?:,\d+)?)|(\d+(?:[.,]\d+)?)/g;

/**
 * What a count field is called: the platform's name with its face value written as every amount
 * is ("Billet de 10 000 FCFA"), the value added when the name does not give it, else the value as
 * an amount.
 */
export function denominationLabel(d: Denomination, currencyName: string): string {
  if (!d.label) return formatMoney(d.value, currencyName);
  let named = false;
  const label = d.label.replace(NAMED_NUMBER, (text, grouped: string | undefined) => {
    const value = Number((grouped ? text.replace(/[ \u00a0\u202f.]/g, "") : text).replace(",", "."));
    if (value !== d.value) return text;
    named = true;
    return formatAmount(d.value);
  });
  return named ? label : `${label} (${formatMoney(d.value, currencyName)})`;
}

export interface CountDetail {
  denomination_id: string;
  quantity: number;
}

/** Reason key → label, in the server's order. */
export type DifferenceReasons = Record<string, string>;

/** Entered counts by denomination id, as typed. */
export type Counts = Record<string, string>;

/** A typed count or amount: anything negative or not a number is 0. */
export function enteredNumber(text: string | undefined): number {
  if (text === undefined || text.trim() === "") return 0;
  const n = Number(text.replace(",", "."));
  return Number.isFinite(n) && n > 0 ? n : 0;
}

/** The shop's cash accounts, and the company's that belong to no shop. */
export function cashAccountsFor(accounts: readonly PosTreasuryAccount[], shopId: string | null): PosTreasuryAccount[] {
  return accounts.filter((a) => a.type.toLowerCase().includes("cash") && (a.shopId === null || a.shopId === shopId));
}

/** Sum of value × count over the denominations. */
export function countedTotal(denominations: readonly Denomination[], counts: Counts): number {
  return denominations.reduce((sum, d) => sum + d.value * enteredNumber(counts[d.id]), 0);
}

/** The denominations counted above 0, in the order offered. */
export function countDetails(denominations: readonly Denomination[], counts: Counts): CountDetail[] {
  return denominations
    .map((d) => ({ denomination_id: d.id, quantity: enteredNumber(counts[d.id]) }))
    .filter((d) => d.quantity > 0);
}

export interface OpeningInput {
  accountId: string;
  denominations: readonly Denomination[];
  counts: Counts;
  notes: string;
}

export function openingBody({ accountId, denominations, counts, notes }: OpeningInput): Record<string, unknown> {
  const balanceStart = countedTotal(denominations, counts);
  const body: Record<string, unknown> = { treasury_account_id: accountId, balance_start: balanceStart };
  if (balanceStart > 0) body.cash_count_details = countDetails(denominations, counts);
  const trimmed = notes.trim();
  if (trimmed !== "") body.metadata = { notes: trimmed };
  return body;
}

export interface ClosingCount {
  /** The session's expected balance, null when the server gave none. */
  expected: number | null;
  denominations: readonly Denomination[];
  counts: Counts;
  /** The single amount field, used when there are no denominations. */
  amount: string;
}

export interface ClosingFigures {
  counted: number;
  /** Something was counted: the closing may be sent. */
  entered: boolean;
  /** Counted − expected; 0 without an expected balance. */
  difference: number;
  reasonRequired: boolean;
  /** How the difference is shown; null when it is not shown. */
  tone: "ok" | "warning" | null;
}

export function closingFigures({ expected, denominations, counts, amount }: ClosingCount): ClosingFigures {
  const byPieces = denominations.length > 0;
  const counted = byPieces ? countedTotal(denominations, counts) : enteredNumber(amount);
  const entered = byPieces ? denominations.some((d) => enteredNumber(counts[d.id]) > 0) : amount.trim() !== "";
  const difference = expected === null ? 0 : counted - expected;
  const reasonRequired = Math.abs(difference) > DIFFERENCE_THRESHOLD;
  const tone = entered && expected !== null ? (reasonRequired ? "warning" : "ok") : null;
  return { counted, entered, difference, reasonRequired, tone };
}

/** "+50 FCFA", "-60 FCFA", "0 FCFA". */
export function signedMoney(value: number, currencyName: string): string {
  return (value > 0 ? "+" : "") + formatMoney(value, currencyName);
}

export interface ClosingInput extends ClosingCount {
  reason: string;
  notes: string;
}

export function closingBody(input: ClosingInput): Record<string, unknown> {
  const figures = closingFigures(input);
  const body: Record<string, unknown> = { balance_counted: figures.counted };
  const details = countDetails(input.denominations, input.counts);
  if (details.length > 0) body.cash_count_details = details;
  if (figures.reasonRequired) body.difference_reason = input.reason;
  const trimmed = input.notes.trim();
  if (trimmed !== "") body.notes = trimmed;
  return body;
}

/** The reasons a cashier may pick: the server's, in its order, without "none". */
export function offeredReasons(reasons: DifferenceReasons): { key: string; label: string }[] {
  return Object.entries(reasons)
    .filter(([key]) => key !== "none")
    .map(([key, label]) => ({ key, label: String(label) }));
}

const timeFormat = new Intl.DateTimeFormat("fr-FR", { hour: "2-digit", minute: "2-digit" });

/** A reason read as a sentence of its own, whatever punctuation the server ended it with. */
export function asSentence(text: string): string {
  const trimmed = text.trim();
  return /[.!?…]$/.test(trimmed) ? trimmed : `${trimmed}.`;
}

/** "Solde attendu à 08:05, non actualisé : 16 000 FCFA": an old figure never goes unmarked. */
export function staleExpectedText(expected: number, checkedAt: number, currencyName: string): string {
  return `Solde attendu à ${timeFormat.format(new Date(checkedAt))}, non actualisé : ${formatMoney(expected, currencyName)}`;
}

/** "Caisse ouverte · Caisse Akwa · depuis 08:05 · attendu 25 000 FCFA", each part when known. */
export function openSessionText(session: CashSession, currencyName: string): string {
  const parts = ["Caisse ouverte"];
  const label = session.treasury_account?.label;
  if (label) parts.push(label);
  if (session.opened_at) {
    const opened = new Date(session.opened_at);
    if (!Number.isNaN(opened.getTime())) parts.push(`depuis ${timeFormat.format(opened)}`);
  }
  if (typeof session.balance_expected === "number") parts.push(`attendu ${formatMoney(session.balance_expected, currencyName)}`);
  return parts.join(" · ");
}
