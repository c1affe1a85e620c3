// The cash control panel's state machine, framework-free. The screen tells it whether the panel
// may show and whether the device is online; it asks the platform when the panel becomes visible
// while online, when the device comes back online, after a closing, after a cash sale reached the
// platform (the expected balance moved) and when the cashier asks for a sync or a retry.
import { createStore, type StoreApi } from "zustand";
import { errorText } from "../../bridge/errors";
import { hostLog, type HostLog } from "../../lib/hostLog";
import type { PushReport } from "../../sync/push";
import { UNREACHABLE_MESSAGE, type CashSession } from "./cash";
import { failureText, fetchActiveSession, type AdminRequest } from "./requests";

export type CashPanelPhase = "hidden" | "offline" | "checking" | "unavailable" | "open" | "closed";

export interface CashPanelState {
  visible: boolean;
  online: boolean;
  /** The last active-session request succeeded and nothing has replaced its answer since. */
  loaded: boolean;
  session: CashSession | null;
  /** When the platform gave `session` (unix ms): a figure shown later says how old it is. */
  checkedAt: number | null;
  /** Why the last active-session request failed, as the cashier reads it; null otherwise. */
  failure: string | null;
}

export interface CashPanelActions {
  /** The panel's conditions as they stand now (cash control with the view permission, network). */
  update(visible: boolean, online: boolean): void;
  /** Asks for the active session; a failure leaves the panel not loaded, saying why. */
  refresh(): Promise<void>;
  /** Asks again while the panel shows online (a sync asked for, a retry, a cash sale pushed). */
  recheck(): Promise<void>;
  /** An opening succeeded: its session is the panel's. */
  opened(session: CashSession | null): void;
  /** A closing succeeded: the session is forgotten and asked for again. */
  closed(): Promise<void>;
}

export type CashPanelStore = StoreApi<CashPanelState & CashPanelActions>;

export function cashPanelPhase({ visible, online, loaded, session, failure }: CashPanelState): CashPanelPhase {
  if (!visible) return "hidden";
  if (!online) return "offline";
  if (failure !== null) return "unavailable";
  if (!loaded) return "checking";
  return session ? "open" : "closed";
}

/** Whether a push took a cash tender to the platform: the drawer's expected balance moved. */
export function cashPaymentPushed(report: PushReport): boolean {
  return report.applied.some(
    (op) => op.entity === "payments" && String(op.payload?.method ?? "").toLowerCase().includes("cash"),
  );
}

export function createCashPanelStore(request?: AdminRequest, log: HostLog = hostLog): CashPanelStore {
  // Only the latest request may answer: an older one finishing late says nothing.
  let generation = 0;

  return createStore<CashPanelState & CashPanelActions>()((set, get) => ({
    visible: false,
    online: false,
    loaded: false,
    session: null,
    checkedAt: null,
    failure: null,

    update(visible, online) {
      const before = get();
      if (before.visible === visible && before.online === online) return;
      const shows = visible && online;
      const showedOnline = before.visible && before.online;
      if (!shows) generation += 1;
      set({ visible, online, ...(shows ? {} : { loaded: false, failure: null }) });
      if (shows && !showedOnline) void get().refresh();
    },

    async refresh() {
      const run = ++generation;
      set({ loaded: false, session: null, checkedAt: null, failure: null });
      try {
        const session = await fetchActiveSession(request);
        if (run === generation) set({ loaded: true, session, checkedAt: Date.now() });
      } catch (e) {
        log(4, `[cash] active session request failed: ${errorText(e)}`);
        // Said until the next trigger or the cashier's retry, never an endless check.
        if (run === generation) set({ failure: failureText(e, UNREACHABLE_MESSAGE) });
      }
    },

    async recheck() {
      const { visible, online } = get();
      if (visible && online) await get().refresh();
    },

    opened(session) {
      // An answer without its session says nothing of the drawer: ask.
      if (!session) return void get().refresh();
      generation += 1;
      set({ loaded: true, session, checkedAt: Date.now() });
    },

    closed() {
      return get().refresh();
    },
  }));
}
