import { Banknote, CreditCard, Landmark, Loader2, Smartphone, X } from "lucide-react";
import { useMemo, useReducer, useState } from "react";
import { formatMoney } from "../../lib/format";
import type { PosTreasuryAccount } from "../cart/types";
import {
  ACCOUNT_SEARCH_LABEL,
  ACCOUNT_SEARCH_PLACEHOLDER,
  AMOUNT_FIELD_LABEL,
  CHANGE_LABEL,
  CLOSE_LABEL,
  NO_ACCOUNT_MESSAGE,
  PAYMENT_TITLE,
  PRINT_CHOICE_HINT,
  PRINT_CHOICE_LABEL,
  REMAINING_PREFIX,
  SPLIT_CHOICE_HINT,
  SPLIT_CHOICE_LABEL,
  accountIcon,
  filterAccounts,
  openPayment,
  paymentReducer,
  paymentView,
  pressMain,
  readLastUsedAccount,
  rememberAccount,
  removeTenderLabel,
  type AccountIcon,
  type PaymentState,
} from "../checkout/payment";
import type { PaymentEntry } from "../checkout/types";
import { BUTTON_PRIMARY, BUTTON_SECONDARY, Modal } from "../../frame/Modal";
import { SELECT_ON_FOCUS } from "../../frame/selectOnFocus";
import { readPrinterSettings, saleReceiptHint } from "../../printing/printerSettings";

const ICONS: Record<AccountIcon, typeof Banknote> = {
  phone: Smartphone,
  card: CreditCard,
  bank: Landmark,
  banknotes: Banknote,
};

type Action = Parameters<typeof paymentReducer>[1] | { type: "replace"; state: PaymentState };

function reducer(state: PaymentState, action: Action): PaymentState {
  return action.type === "replace" ? action.state : paymentReducer(state, action);
}

export interface PaymentDialogProps {
  companyId: string;
  total: number;
  currencyName: string;
  /** The accounts of the cart's shop or of none. */
  accounts: readonly PosTreasuryAccount[];
  /** Stores the sale; resolves true once stored (the dialog then goes away). */
  onComplete(tenders: PaymentEntry[]): Promise<boolean>;
  onClose(): void;
}

/** "Montant payé par le client": one or more tenders, then the sale. */
export function PaymentDialog({ companyId, total, currencyName, accounts, onComplete, onClose }: PaymentDialogProps) {
  const [state, dispatch] = useReducer(reducer, undefined, () =>
    openPayment(total, accounts, readLastUsedAccount(companyId)),
  );
  const [query, setQuery] = useState("");
  const [busy, setBusy] = useState(false);
  const [printHint] = useState(() => saleReceiptHint(readPrinterSettings()) ?? PRINT_CHOICE_HINT);
  const shown = useMemo(() => filterAccounts(accounts, query), [accounts, query]);
  const view = paymentView(state, total);
  const money = (n: number) => formatMoney(n, currencyName);

  const press = async () => {
    if (busy) return;
    const account = accounts.find((a) => a.id === state.selectedAccountId) ?? null;
    const result = pressMain(state, total, account);
    if (result.rememberAccountId) rememberAccount(companyId, result.rememberAccountId);
    if (result.kind === "continue") {
      dispatch({ type: "replace", state: result.state });
      return;
    }
    setBusy(true);
    const stored = await onComplete(result.tenders);
    if (!stored) setBusy(false);
  };

  const footer = (
    <div className="flex justify-end gap-2">
      <button
        type="button"
        onClick={onClose}
        disabled={busy}
        className={BUTTON_SECONDARY}
      >
        {CLOSE_LABEL}
      </button>
      <button
        type="button"
        data-testid="pos-payment-main"
        onClick={() => void press()}
        disabled={!view.mainEnabled || busy}
        aria-busy={busy}
        className={`${BUTTON_PRIMARY} px-5`}
      >
        {busy && <Loader2 aria-hidden className="size-4 animate-spin" />}
        {view.mainLabel}
      </button>
    </div>
  );

  return (
    <Modal title={PAYMENT_TITLE} onClose={onClose} locked={busy} footer={footer} widthClass="max-w-2xl" testId="pos-payment-dialog">
      <div className="space-y-4">
        <div className="flex items-baseline justify-between">
          <span className="text-2xl font-bold tabular-nums text-slate-900">{money(total)}</span>
          <span data-testid="pos-payment-remaining" className="text-sm font-medium text-slate-600">
            {REMAINING_PREFIX}
            {money(view.remaining)}
          </span>
        </div>

        <label className="block">
          <span className="mb-1 block text-sm font-medium text-slate-700">{ACCOUNT_SEARCH_LABEL}</span>
          <input
            type="search"
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            placeholder={ACCOUNT_SEARCH_PLACEHOLDER}
            className="min-h-11 w-full rounded-lg border border-slate-500 px-3 outline-none focus:border-primary-700 focus:ring-1 focus:ring-primary-700"
          />
        </label>
        {accounts.length === 0 ? (
          <p className="rounded-lg bg-amber-50 p-3 text-sm text-amber-800">{NO_ACCOUNT_MESSAGE}</p>
        ) : (
          <div role="radiogroup" aria-label={ACCOUNT_SEARCH_LABEL} className="grid grid-cols-2 gap-2 sm:grid-cols-3">
            {shown.map((account) => {
              const Icon = ICONS[accountIcon(account.type)];
              const selected = account.id === state.selectedAccountId;
              return (
                <button
                  key={account.id}
                  type="button"
                  role="radio"
                  aria-checked={selected}
                  data-testid="pos-payment-account"
                  onClick={() => dispatch({ type: "select", accountId: account.id })}
                  className={`flex min-h-14 items-center gap-2 rounded-lg border px-3 text-left text-sm font-medium ${
                    selected ? "border-primary-700 bg-primary-50 text-primary-800" : "border-slate-300 hover:bg-slate-50"
                  }`}
                >
                  <Icon aria-hidden className="size-5 shrink-0" />
                  <span className="min-w-0 truncate">{account.label}</span>
                </button>
              );
            })}
          </div>
        )}

        <label className="block">
          <span className="mb-1 block text-sm font-medium text-slate-700">{AMOUNT_FIELD_LABEL}</span>
          <input
            {...SELECT_ON_FOCUS}
            data-testid="pos-payment-amount"
            data-autofocus
            inputMode="decimal"
            value={state.amountText}
            onChange={(e) => dispatch({ type: "amount", text: e.target.value })}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                void press();
              }
            }}
            className="min-h-12 w-full rounded-lg border border-slate-500 px-3 text-lg tabular-nums outline-none focus:border-primary-700 focus:ring-1 focus:ring-primary-700"
          />
        </label>
        {view.change > 0 && (
          <p data-testid="pos-payment-change" className="text-lg font-semibold text-emerald-700">
            {CHANGE_LABEL} {money(view.change)}
          </p>
        )}

        {state.tenders.length > 0 && (
          <ul className="space-y-1">
            {state.tenders.map((tender, index) => (
              <li key={index} data-testid="pos-payment-tender" className="flex items-center justify-between rounded-lg bg-slate-50 px-3 py-2 text-sm">
                <span>{tender.treasuryAccountLabel}</span>
                <span className="flex items-center gap-2">
                  <span className="tabular-nums">{money(tender.amount)}</span>
                  <button
                    type="button"
                    aria-label={removeTenderLabel(tender)}
                    title={removeTenderLabel(tender)}
                    disabled={busy}
                    onClick={() => dispatch({ type: "remove", index, total })}
                    className="-my-2 flex size-11 items-center justify-center rounded-md text-slate-600 hover:bg-red-50 hover:text-red-700"
                  >
                    <X aria-hidden className="size-4" />
                  </button>
                </span>
              </li>
            ))}
          </ul>
        )}

        {view.showSplitChoice && (
          <label className="flex min-h-11 items-center gap-3 text-sm">
            <input type="checkbox" data-testid="pos-payment-split" checked={state.split} onChange={(e) => dispatch({ type: "split", on: e.target.checked })} className="size-5 shrink-0 accent-primary-700" />
            <span>
              <span className="block font-medium">{SPLIT_CHOICE_LABEL}</span>
              <span className="block text-slate-500">{SPLIT_CHOICE_HINT}</span>
            </span>
          </label>
        )}
        <label className="flex min-h-11 items-center gap-3 text-sm">
          <input type="checkbox" checked={state.printReceipt} onChange={(e) => dispatch({ type: "print", on: e.target.checked })} className="size-5 shrink-0 accent-primary-700" />
          <span>
            <span className="block font-medium">{PRINT_CHOICE_LABEL}</span>
            <span className="block text-slate-500">{printHint}</span>
          </span>
        </label>
      </div>
    </Modal>
  );
}
