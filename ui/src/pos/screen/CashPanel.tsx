import { useEffect, useState } from "react";
import { useStore } from "zustand";
import { onlineStore } from "../../sync/online";
import { CHECKING_TEXT, CLOSED_TEXT, OFFLINE_TEXT, openSessionText } from "../cash/cash";
import { cashPanelPhase, createCashPanelStore } from "../cash/panelStore";
import type { AdminRequest } from "../cash/requests";
import { CLOSE_CASH_REGISTER, OPEN_CASH_REGISTER, permitted, VIEW_CASH_REGISTERS } from "../permissions";
import { cartShop } from "../posStore";
import { CashCloseDialog } from "./CashCloseDialog";
import { CashOpenDialog } from "./CashOpenDialog";
import { usePos } from "./usePos";

export interface CashPanelProps {
  /** The admin API; the application's client unless a test gives another. */
  request?: AdminRequest;
}

const DOT = { offline: "bg-slate-400", checking: "bg-slate-300", open: "bg-emerald-500", closed: "bg-amber-500" } as const;
const BAR = {
  offline: "border-slate-200 bg-slate-100 text-slate-600",
  checking: "border-slate-200 bg-white text-slate-600",
  open: "border-emerald-200 bg-emerald-50 text-emerald-900",
  closed: "border-amber-200 bg-amber-50 text-amber-900",
} as const;
const BAR_BUTTON =
  "inline-flex min-h-11 shrink-0 items-center rounded-md border border-slate-300 bg-white px-3 text-sm font-semibold hover:bg-white/70 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-primary-700";

/** The one-line cash drawer bar under the header: the company's active session, online only. */
export function CashPanel({ request }: CashPanelProps) {
  const [store] = useState(() => createCashPanelStore(request));
  const state = useStore(store);
  const flags = usePos((s) => s.flags);
  const shop = usePos(cartShop);
  const treasuryAccounts = usePos((s) => s.reference.treasuryAccounts);
  const showMessage = usePos((s) => s.showMessage);
  const online = useStore(onlineStore, (s) => s.online);
  const [dialog, setDialog] = useState<"open" | "close" | null>(null);

  const visible = flags.cashControlEnabled && permitted(flags.permissions, VIEW_CASH_REGISTERS);
  useEffect(() => store.getState().update(visible, online), [store, visible, online]);

  const phase = cashPanelPhase(state);
  if (phase === "hidden") return null;
  const currencyName = shop?.currencyName ?? "FCFA";
  const session = state.session;

  let text: string;
  let action: { label: string; onClick(): void } | null = null;
  if (phase === "offline") text = OFFLINE_TEXT;
  else if (phase === "checking") text = CHECKING_TEXT;
  else if (phase === "open" && session) {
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
