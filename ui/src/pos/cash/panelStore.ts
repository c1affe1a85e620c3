// The cash control panel's state machine, framework-free. The screen tells it whether the panel
// may show and whether the device is online; it asks the platform only when the panel becomes
// visible while online, when the device comes back online, and after a closing.
import { createStore, type StoreApi } from "zustand";
import type { CashSession } from "./cash";
import { fetchActiveSession, type AdminRequest } from "./requests";

export type CashPanelPhase = "hidden" | "offline" | "checking" | "open" | "closed";

export interface CashPanelState {
  visible: boolean;
  online: boolean;
  /** The last active-session request succeeded and nothing has replaced its answer since. */
  loaded: boolean;
  session: CashSession | null;
  /** When the platform gave `session` (unix ms): a figure shown later says how old it is. */
  checkedAt: number | null;
}

export interface CashPanelActions {
  /** The panel's conditions as they stand now (cash control with the view permission, network). */
  update(visible: boolean, online: boolean): void;
  /** Asks for the active session; a failure leaves the panel not loaded. */
  refresh(): Promise<void>;
  /** An opening succeeded: its session is the panel's. */
  opened(session: CashSession | null): void;
  /** A closing succeeded: the session is forgotten and asked for again. */
  closed(): Promise<void>;
}

export type CashPanelStore = StoreApi<CashPanelState & CashPanelActions>;

export function cashPanelPhase({ visible, online, loaded, session }: CashPanelState): CashPanelPhase {
  if (!visible) return "hidden";
  if (!online) return "offline";
  if (!loaded) return "checking";
  return session ? "open" : "closed";
}

export function createCashPanelStore(request?: AdminRequest): CashPanelStore {
  // Only the latest request may answer: an older one finishing late says nothing.
  let generation = 0;

  return createStore<CashPanelState & CashPanelActions>()((set, get) => ({
    visible: false,
    online: false,
    loaded: false,
    session: null,
    checkedAt: null,

    update(visible, online) {
      const before = get();
      if (before.visible === visible && before.online === online) return;
      const shows = visible && online;
      const showedOnline = before.visible && before.online;
      if (!shows) generation += 1;
      set({ visible, online, ...(shows ? {} : { loaded: false }) });
      if (shows && !showedOnline) void get().refresh();
    },

    async refresh() {
      const run = ++generation;
      set({ loaded: false, session: null, checkedAt: null });
      try {
        const session = await fetchActiveSession(request);
        if (run === generation) set({ loaded: true, session, checkedAt: Date.now() });
      } catch {
        // Stays "checking" until the next trigger.
      }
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
