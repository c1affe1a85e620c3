import { ChevronDown, History, Loader2, Printer, Search } from "lucide-react";
import { useEffect, useState } from "react";
import { useStore } from "zustand";
import type { Database } from "../../bridge";
import { printFailureText, printOrderReceipt, RECEIPT_SENT } from "../../printing/printReceipt";
import { createSyncState } from "../../sync/state";
import type { PosShop } from "../cart/types";
import {
  DISCOUNTS_LABEL,
  HISTORY_SEARCH_PLACEHOLDER,
  HISTORY_TEXT,
  HISTORY_TITLE,
  historyNotice,
  lineLabel,
  lineTotal,
  NO_LINE_DETAIL,
  orderCurrency,
  orderLine,
  orderMoney,
  paymentBadge,
  REPRINT_FAILED,
  REPRINT_LABEL,
  sourceBadge,
  syncBadge,
  TAXES_LABEL,
} from "../history/display";
import { createHistoryStore, type HistoryStore } from "../history/historyStore";
import { authStore } from "../../auth/store";
import { posDeviceCode } from "../ids";
import { canReprint, reprintOrder } from "../history/reprint";
import type { OrderSummary } from "../history/types";
import { BUTTON_SECONDARY, HEADER_ICON_BUTTON, Modal } from "../../frame/Modal";
import { usePos } from "./usePos";

export interface OrderHistoryProps {
  db: Database;
  /** Printed on reprinted receipts. */
  companyName: string | null;
  cashier: string | null;
  /** The sync engine's last successful tick: a new value reloads an open history. */
  lastSyncAt?: number | null;
}

/** The header button and the dialog listing this till's sales and the other channels' orders. */
export function OrderHistory({ db, companyName, cashier, lastSyncAt = null }: OrderHistoryProps) {
  // The history store follows a store of the sync state; this one mirrors the prop.
  const [syncState] = useState(() => createSyncState({ lastSyncAt }));
  const [history] = useState(() => createHistoryStore({ db, sync: syncState }));
  const isOpen = useStore(history, (s) => s.isOpen);
  const companyId = usePos((s) => s.companyId);

  useEffect(() => {
    syncState.setState({ lastSyncAt });
  }, [syncState, lastSyncAt]);
  useEffect(() => () => history.getState().close(), [history]);

  return (
    <>
      <button
        type="button"
        data-testid="pos-history-button"
        aria-label={HISTORY_TITLE}
        title={HISTORY_TITLE}
        disabled={companyId === null}
        onClick={() => companyId !== null && history.getState().open(companyId)}
        className={HEADER_ICON_BUTTON}
      >
        <History aria-hidden className="size-5" />
      </button>
      {isOpen && <HistoryDialog db={db} history={history} companyName={companyName} cashier={cashier} />}
    </>
  );
}

const BADGE = "inline-flex items-center rounded-full px-2 py-0.5 text-xs font-medium";

function HistoryDialog({ db, history, companyName, cashier }: { db: Database; history: HistoryStore; companyName: string | null; cashier: string | null }) {
  const state = useStore(history);
  const shops = usePos((s) => s.reference.shops);
  const showQrCode = usePos((s) => s.flags.showQrCodeOnReceipt);
  const showMessage = usePos((s) => s.showMessage);
  const companyId = usePos((s) => s.companyId);
  const userId = useStore(authStore, (s) => (s.user?.sub == null ? null : String(s.user.sub)));
  const [printing, setPrinting] = useState<string | null>(null);
  const [printError, setPrintError] = useState<string | null>(null);
  const notice = historyNotice(state);

  const reprint = (order: OrderSummary) => {
    setPrinting(order.id);
    setPrintError(null);
    const shop = shops.find((s) => s.id === order.shopId) ?? null;
    const who = { companyId: companyId ?? "", deviceCode: posDeviceCode(), userId, userName: cashier };
    Promise.resolve()
      .then(() => reprintOrder(db, order, { shop, companyName, cashier, showQrCode }, who, printOrderReceipt))
      .then((outcome) => {
        if (!outcome.cancelled) showMessage(RECEIPT_SENT, "info");
      })
      .catch((e: unknown) => {
        const text = printFailureText(e, REPRINT_FAILED);
        setPrintError(text);
        showMessage(text, "error");
      })
      .finally(() => setPrinting((current) => (current === order.id ? null : current)));
  };

  return (
    <Modal
      title={HISTORY_TITLE}
      description={HISTORY_TEXT}
      onClose={() => history.getState().close()}
      widthClass="max-w-2xl"
      testId="pos-history-dialog"
    >
      <label className="mb-3 flex min-h-11 items-center gap-2 rounded-lg border border-slate-500 px-3 focus-within:border-primary-700 focus-within:ring-1 focus-within:ring-primary-700">
        <Search aria-hidden className="size-4 shrink-0 text-slate-400" />
        <input
          type="search"
          data-autofocus
          data-testid="pos-history-search"
          value={state.search}
          onChange={(e) => history.getState().setSearch(e.target.value)}
          placeholder={HISTORY_SEARCH_PLACEHOLDER}
          aria-label={HISTORY_SEARCH_PLACEHOLDER}
          className="min-w-0 flex-1 bg-transparent text-sm outline-none"
        />
        {state.loading && <Loader2 aria-hidden className="size-4 shrink-0 animate-spin text-slate-400" />}
      </label>
      {printError !== null && (
        <p role="alert" className="mb-3 rounded-lg border border-red-200 bg-red-50 px-3 py-2 text-sm text-red-800">
          {printError}
        </p>
      )}
      {notice !== null ? (
        <p
          role={state.error !== null ? "alert" : undefined}
          data-testid="pos-history-notice"
          className={`py-6 text-center text-sm ${state.error !== null ? "text-red-700" : "text-slate-500"}`}
        >
          {notice}
        </p>
      ) : (
        <ul className="space-y-2">
          {state.orders.map((order) => (
            <HistoryOrder
              key={order.id}
              order={order}
              shops={shops}
              expanded={state.expandedId === order.id}
              printing={printing === order.id}
              onToggle={() => history.getState().toggleOrder(order.id)}
              onReprint={() => reprint(order)}
            />
          ))}
        </ul>
      )}
    </Modal>
  );
}

interface HistoryOrderProps {
  order: OrderSummary;
  shops: readonly PosShop[];
  expanded: boolean;
  printing: boolean;
  onToggle(): void;
  onReprint(): void;
}

function HistoryOrder({ order, shops, expanded, printing, onToggle, onReprint }: HistoryOrderProps) {
  const currency = orderCurrency(order, shops);
  const money = (amount: number) => orderMoney(amount, currency);
  const sync = syncBadge(order.syncStatus);
  const payment = paymentBadge(order.billingStatus);
  const detailId = `pos-history-detail-${order.id}`;

  return (
    <li data-testid="pos-history-order" className="rounded-lg border border-slate-200">
      <button
        type="button"
        aria-expanded={expanded}
        aria-controls={detailId}
        onClick={onToggle}
        className="flex min-h-12 w-full items-center gap-3 rounded-lg px-3 py-2 text-left hover:bg-slate-50 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-primary-700"
      >
        <span className="min-w-0 flex-1">
          <span className="flex flex-wrap items-center gap-1.5">
            <span data-testid="pos-history-reference" className="font-semibold text-slate-900">{order.reference}</span>
            <span className={`${BADGE} bg-slate-100 text-slate-700`}>{sourceBadge(order.source)}</span>
            {sync !== null && (
              <span className={`${BADGE} ${order.syncStatus === "error" ? "bg-red-100 text-red-800" : "bg-amber-100 text-amber-900"}`}>{sync}</span>
            )}
            {payment !== null && (
              <span className={`${BADGE} ${order.billingStatus === "paid" ? "bg-emerald-100 text-emerald-900" : "bg-amber-100 text-amber-900"}`}>
                {payment}
              </span>
            )}
          </span>
          <span className="mt-0.5 block truncate text-xs text-slate-500">{orderLine(order, shops, shops.length > 1)}</span>
        </span>
        <span className="shrink-0 text-right font-semibold tabular-nums text-slate-900">{money(order.amount)}</span>
        <ChevronDown aria-hidden className={`size-4 shrink-0 text-slate-500 transition-transform ${expanded ? "rotate-180" : ""}`} />
      </button>
      {expanded && (
        <div id={detailId} className="space-y-2 border-t border-slate-100 px-3 py-2 text-sm">
          {order.lines.length === 0 ? (
            <p className="text-slate-500">{NO_LINE_DETAIL}</p>
          ) : (
            <ul>
              {order.lines.map((line, i) => (
                <li key={i} className="flex gap-3 py-0.5">
                  <span className="min-w-0 flex-1">{lineLabel(line)}</span>
                  <span className="shrink-0 text-right tabular-nums">{money(lineTotal(line))}</span>
                </li>
              ))}
            </ul>
          )}
          <dl className="border-t border-slate-100 pt-2 text-slate-600">
            <div className="flex gap-3">
              <dt className="flex-1">{DISCOUNTS_LABEL}</dt>
              <dd className="text-right tabular-nums">{money(order.discountTotal)}</dd>
            </div>
            <div className="flex gap-3">
              <dt className="flex-1">{TAXES_LABEL}</dt>
              <dd className="text-right tabular-nums">{money(order.taxTotal)}</dd>
            </div>
          </dl>
          {order.payments.length > 0 && (
            <ul className="border-t border-slate-100 pt-2">
              {order.payments.map((p, i) => (
                <li key={i} className="flex gap-3">
                  <span className="min-w-0 flex-1">{p.label}</span>
                  <span className="shrink-0 text-right tabular-nums">{money(p.amount)}</span>
                </li>
              ))}
            </ul>
          )}
          {order.note !== null && <p className="whitespace-pre-line border-t border-slate-100 pt-2 italic text-slate-600">{order.note}</p>}
          {canReprint(order) && (
            <div className="flex justify-end pt-1">
              <button
                type="button"
                data-testid="pos-history-reprint"
                disabled={printing}
                aria-busy={printing}
                onClick={onReprint}
                className={BUTTON_SECONDARY}
              >
                {printing ? <Loader2 aria-hidden className="size-4 animate-spin" /> : <Printer aria-hidden className="size-4" />}
                {REPRINT_LABEL}
              </button>
            </div>
          )}
        </div>
      )}
    </li>
  );
}
