import { useEffect, useState } from "react";
import { useStore } from "zustand";
import { authStore } from "../../auth/store";
import { Database, DATABASE_ADDRESS } from "../../bridge";
import { useSync } from "../../providers/SyncProvider";
import { onlineStore } from "../../sync/online";
import { SYNC_REQUESTED_EVENT } from "../../sync/state";
import { CHECKING_TEXT, checkFailedText, CLOSED_TEXT, OFFLINE_TEXT, openSessionText, RETRY_CHECK_LABEL } from "../cash/cash";
import { cashPanelPhase, cashPaymentPushed, createCashPanelStore } from "../cash/panelStore";
import type { CashJournal } from "../cash/cashRecord";
import type { AdminRequest } from "../cash/requests";
import { posDeviceCode } from "../ids";
import { CLOSE_CASH_REGISTER, OPEN_CASH_REGISTER, permitted, VIEW_CASH_REGISTERS } from "../permissions";
import { cartShop } from "../posStore";
import { CashCloseDialog } from "./CashCloseDialog";
import { CashOpenDialog } from "./CashOpenDialog";
import { usePos } from "./usePos";

export interface CashPanelProps {
  /** The admin API; the application's client unless a test gives another. */
  request?: AdminRequest;
  /** Where the openings and closings are recorded; the application's database unless a test gives another. */
  db?: Database;
}

const DOT = { offline: "bg-slate-400", checking: "bg-slate-300", unavailable: "bg-slate-400", open: "bg-emerald-500", closed: "bg-amber-500" } as const;
const BAR = {
  offline: "border-slate-200 bg-slate-100 text-slate-600",
  unavailable: "border-slate-200 bg-slate-100 text-slate-600",
  checking: "border-slate-200 bg-white text-slate-600",
  open: "border-emerald-200 bg-emerald-50 text-emerald-900",
  closed: "border-amber-200 bg-amber-50 text-amber-900",
} as const;
const BAR_BUTTON =
  "inline-flex min-h-11 shrink-0 items-center rounded-md border border-slate-300 bg-white px-3 text-sm font-semibold hover:bg-white/70 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-primary-700";

/** The one-line cash drawer bar under the header: the company's active session, online only. */
export function CashPanel({ request, db }: CashPanelProps) {
  const [store] = useState(() => createCashPanelStore(request));
  const state = useStore(store);
  const flags = usePos((s) => s.flags);
  const shop = usePos(cartShop);
  const treasuryAccounts = usePos((s) => s.reference.treasuryAccounts);
  const showMessage = usePos((s) => s.showMessage);
  const online = useStore(onlineStore, (s) => s.online);
  const [dialog, setDialog] = useState<"open" | "close" | null>(null);
  const companyId = usePos((s) => s.companyId);
  const user = useStore(authStore, (s) => s.user);
  // Read when a dialog sends, so the record names who is signed in then.
  const journal = (): CashJournal | undefined =>
    companyId
      ? {
          db: db ?? Database.get(DATABASE_ADDRESS),
          companyId,
          deviceCode: posDeviceCode(),
          userId: user?.sub == null ? null : String(user.sub),
          userName: user?.name ?? null,
        }
      : undefined;

  const visible = flags.cashControlEnabled && permitted(flags.permissions, VIEW_CASH_REGISTERS);
  useEffect(() => store.getState().update(visible, online), [store, visible, online]);
  // The expected balance moves with each cash sale the platform receives, and is asked for again
  // whenever the cashier asks for a sync.
  const { onPush } = useSync();
  useEffect(
    () =>
      onPush((report) => {
        if (cashPaymentPushed(report)) void store.getState().recheck();
      }),
    [store, onPush],
  );
  useEffect(() => {
    const recheck = () => void store.getState().recheck();
    window.addEventListener(SYNC_REQUESTED_EVENT, recheck);
    return () => window.removeEventListener(SYNC_REQUESTED_EVENT, recheck);
  }, [store]);

  const phase = cashPanelPhase(state);
  if (phase === "hidden") return null;
  const currencyName = shop?.currencyName ?? "FCFA";
  const session = state.session;

  let text: string;
  let action: { label: string; onClick(): void } | null = null;
  if (phase === "offline") text = OFFLINE_TEXT;
  else if (phase === "checking") text = CHECKING_TEXT;
  else if (phase === "unavailable") {
    text = checkFailedText(state.failure ?? "");
    action = { label: RETRY_CHECK_LABEL, onClick: () => void store.getState().refresh() };
  } else if (phase === "open" && session) {
    text = openSessionText(session, currencyName);
    if (permitted(flags.permissions, CLOSE_CASH_REGISTER)) action = { label: "Clôturer", onClick: () => setDialog("close") };
  } else {
    text = CLOSED_TEXT;
    if (permitted(flags.permissions, OPEN_CASH_REGISTER)) action = { label: "Ouvrir la caisse", onClick: () => setDialog("open") };
  }

  return (
    <div className="shrink-0 px-4 pt-2">
      <div
        data-testid="pos-cash-panel"
        data-state={phase}
        className={`flex min-h-11 items-center gap-2 rounded-lg border px-3 text-sm ${BAR[phase]}`}
      >
        <span aria-hidden className={`size-2.5 shrink-0 rounded-full ${DOT[phase]}`} />
        <span data-testid="pos-cash-panel-text" className="min-w-0 flex-1 truncate font-medium" title={text}>
          {text}
        </span>
        {action && (
          <button type="button" data-testid="pos-cash-panel-action" className={BAR_BUTTON} onClick={action.onClick}>
            {action.label}
          </button>
        )}
      </div>
      {dialog === "open" && (
        <CashOpenDialog
          shop={shop}
          currencyName={currencyName}
          treasuryAccounts={treasuryAccounts}
          request={request}
          journal={journal()}
          onClose={() => setDialog(null)}
          onOpened={(opened, message) => {
            setDialog(null);
            store.getState().opened(opened);
            showMessage(message);
          }}
          onFailed={(message) => showMessage(message, "error")}
        />
      )}
      {dialog === "close" && session && (
        <CashCloseDialog
          session={session}
          checkedAt={state.checkedAt}
          shop={shop}
          currencyName={currencyName}
          request={request}
          journal={journal()}
          onClose={() => setDialog(null)}
          onClosed={(message) => {
            setDialog(null);
            void store.getState().closed();
            showMessage(message);
          }}
          onFailed={(message) => showMessage(message, "error")}
        />
      )}
    </div>
  );
}
