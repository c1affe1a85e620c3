// The payment dialog's logic: accounts offered, the tenders taken so far and what the main button
// does. The dialog renders `paymentView` and dispatches; nothing here touches the screen.
import { readStored, writeStored, type ReadStore, type WriteStore } from "../../lib/storage";
import type { PosTreasuryAccount } from "../cart/types";
import type { PaymentEntry } from "./types";

export const PAYMENT_TITLE = "Montant payé par le client";
export const AMOUNT_FIELD_LABEL = "Montant reçu";
export const ACCOUNT_SEARCH_LABEL = "Moyen de paiement";
export const ACCOUNT_SEARCH_PLACEHOLDER = "Rechercher un moyen de paiement";
export const NO_ACCOUNT_MESSAGE = "Aucun compte de trésorerie configuré pour cette boutique ou cette entreprise.";
export const REMAINING_PREFIX = "reste ";
export const CHANGE_LABEL = "Monnaie à rendre:";
export const REMOVE_TENDER_PREFIX = "Retirer le paiement ";
export const SPLIT_CHOICE_LABEL = "Continuer avec un autre moyen de paiement";
export const SPLIT_CHOICE_HINT = "Sinon, la vente sera enregistrée comme partiellement payée.";
export const PRINT_CHOICE_LABEL = "Imprimer le reçu";
export const PRINT_CHOICE_HINT = "Ouvre le dialogue d'impression après la vente.";
export const ADD_TENDER_LABEL = "Ajouter un paiement";
export const FINISH_LABEL = "Terminer";
export const CLOSE_LABEL = "Fermer";

export const LAST_USED_ACCOUNT_KEY_PREFIX = "lastUsedTreasuryAccount_";

export type AccountIcon = "phone" | "card" | "bank" | "banknotes";

/** The company's accounts usable in the cart's shop: that shop's own and those valid everywhere. */
export function offeredAccounts(accounts: readonly PosTreasuryAccount[], shopId: string | null): PosTreasuryAccount[] {
  return accounts.filter((a) => a.shopId === null || (shopId !== null && a.shopId === shopId));
}

/** Lower case without accents, so "especes" finds "Espèces". */
function folded(text: string): string {
  return text.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();
}

export function filterAccounts(accounts: readonly PosTreasuryAccount[], text: string): PosTreasuryAccount[] {
  const q = folded(text.trim());
  if (q === "") return [...accounts];
  return accounts.filter((a) => folded(a.label).includes(q) || folded(a.type).includes(q));
}

export function accountIcon(type: string): AccountIcon {
  const t = type.toLowerCase();
  if (t.includes("mobile")) return "phone";
  if (t.includes("card")) return "card";
  if (t.includes("bank")) return "bank";
  return "banknotes";
}

export const lastUsedAccountKey = (companyId: string): string => LAST_USED_ACCOUNT_KEY_PREFIX + companyId;

export function readLastUsedAccount(companyId: string, storage?: ReadStore): string | null {
  return storage ? readStored(lastUsedAccountKey(companyId), storage) : readStored(lastUsedAccountKey(companyId));
}

export function rememberAccount(companyId: string, accountId: string, storage?: WriteStore): void {
  if (storage) writeStored(lastUsedAccountKey(companyId), accountId, storage);
  else writeStored(lastUsedAccountKey(companyId), accountId);
}

/** The account used last when it is still offered, else the first one offered. */
export function preselectedAccount(
  offered: readonly PosTreasuryAccount[],
  storedId: string | null,
): PosTreasuryAccount | null {
  return offered.find((a) => storedId !== null && a.id === storedId) ?? offered[0] ?? null;
}

export interface PaymentState {
  tenders: PaymentEntry[];
  /** The "Montant reçu" field as typed. */
  amountText: string;
  /** "Continuer avec un autre moyen de paiement". */
  split: boolean;
  printReceipt: boolean;
  selectedAccountId: string | null;
}

/**
 * The amount field's text for an amount. Written in full: a rounded due amount would read back
 * below what remains and turn a full payment into a partial one.
 */
export const amountFieldText = (amount: number): string => String(amount);

/** The field as a number: empty, unreadable or negative text counts as 0; "1 500,5" is read too. */
export function parseAmount(text: string): number {
  const cleaned = text.replace(/\s/g, "").replace(",", ".");
  if (cleaned === "") return 0;
  const n = Number(cleaned);
  return Number.isFinite(n) && n > 0 ? n : 0;
}

export function openPayment(
  total: number,
  offered: readonly PosTreasuryAccount[],
  storedId: string | null,
): PaymentState {
  return {
    tenders: [],
    amountText: amountFieldText(total),
    split: false,
    printReceipt: true,
    selectedAccountId: preselectedAccount(offered, storedId)?.id ?? null,
  };
}

export interface PaymentView {
  paid: number;
  remaining: number;
  entered: number;
  change: number;
  /** Offer to go on with another account instead of recording a partial payment. */
  showSplitChoice: boolean;
  mainLabel: typeof ADD_TENDER_LABEL | typeof FINISH_LABEL;
  mainEnabled: boolean;
}

const paidOf = (tenders: readonly PaymentEntry[]): number => tenders.reduce((sum, t) => sum + t.amount, 0);

export function paymentView(state: PaymentState, total: number): PaymentView {
  const paid = paidOf(state.tenders);
  const remaining = Math.max(0, total - paid);
  const entered = parseAmount(state.amountText);
  return {
    paid,
    remaining,
    entered,
    change: Math.max(0, entered - remaining),
    showSplitChoice: entered > 0 && entered < remaining,
    mainLabel: entered < remaining && state.split ? ADD_TENDER_LABEL : FINISH_LABEL,
    mainEnabled: state.selectedAccountId !== null && (entered > 0 || state.tenders.length > 0),
  };
}

export const removeTenderLabel = (tender: PaymentEntry): string => REMOVE_TENDER_PREFIX + tender.treasuryAccountLabel;

export type MainPress =
  | { kind: "complete"; tenders: PaymentEntry[]; rememberAccountId: string | null }
  | { kind: "continue"; state: PaymentState; rememberAccountId: string | null };

/**
 * The main button. `account` is the selected account's record (null when none is selected).
 * A press while the button is disabled changes nothing.
 */
export function pressMain(state: PaymentState, total: number, account: PosTreasuryAccount | null): MainPress {
  const view = paymentView(state, total);
  if (!view.mainEnabled) return { kind: "continue", state, rememberAccountId: null };
  if (view.entered === 0) return { kind: "complete", tenders: [...state.tenders], rememberAccountId: null };
  if (account === null) return { kind: "continue", state, rememberAccountId: null };
  const tender: PaymentEntry = {
    treasuryAccountId: account.id,
    treasuryAccountLabel: account.label,
    method: account.type,
    methodLabel: account.label,
    amount: Math.min(view.entered, view.remaining),
    amountReceived: view.entered,
    changeAmount: view.change,
    printReceipt: state.printReceipt,
  };
  const tenders = [...state.tenders, tender];
  if (view.entered >= view.remaining || !state.split) {
    return { kind: "complete", tenders, rememberAccountId: account.id };
  }
  return {
    kind: "continue",
    state: {
      ...state,
      tenders,
      split: false,
      amountText: amountFieldText(Math.max(0, total - paidOf(tenders))),
    },
    rememberAccountId: account.id,
  };
}

/** Drops a tender; the amount field then holds what remains due. */
export function removeTender(state: PaymentState, index: number, total: number): PaymentState {
  if (index < 0 || index >= state.tenders.length) return state;
  const tenders = state.tenders.filter((_, i) => i !== index);
  return { ...state, tenders, amountText: amountFieldText(Math.max(0, total - paidOf(tenders))) };
}

export type PaymentAction =
  | { type: "amount"; text: string }
  | { type: "split"; on: boolean }
  | { type: "print"; on: boolean }
  | { type: "select"; accountId: string }
  | { type: "remove"; index: number; total: number };

/** The dialog's edits other than the main button. */
export function paymentReducer(state: PaymentState, action: PaymentAction): PaymentState {
  switch (action.type) {
    case "amount":
      return { ...state, amountText: action.text };
    case "split":
      return { ...state, split: action.on };
    case "print":
      return { ...state, printReceipt: action.on };
    case "select":
      return { ...state, selectedAccountId: action.accountId };
    case "remove":
      return removeTender(state, action.index, action.total);
  }
}

/** A receipt is printed after the sale when any tender asked for one. */
export const wantsReceipt = (tenders: readonly PaymentEntry[]): boolean => tenders.some((t) => t.printReceipt);
