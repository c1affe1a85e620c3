// Whether the machine reports a network: the engine makes no request while it says no.
import { createStore } from "zustand";

export const ONLINE_RECHECK_MS = 5000;

export interface OnlineState {
  online: boolean;
  setOnline(online: boolean): void;
}

type OnlineSource = Pick<Navigator, "onLine">;
type OnlineEvents = Pick<EventTarget, "addEventListener" | "removeEventListener">;

// Unknown counts as online: a failed request then says "offline" by itself.
function readOnline(nav: OnlineSource | undefined): boolean {
  return typeof nav?.onLine === "boolean" ? nav.onLine : true;
}

export const onlineStore = createStore<OnlineState>()((set) => ({
  online: readOnline(globalThis.navigator),
  setOnline: (online) => set({ online }),
}));

/**
 * Follows the webview's "online"/"offline" events, reads `navigator.onLine` at once and again
 * every 5 s (the events are not sent on every platform). Returns the function that stops it.
 */
export function watchOnlineState(target: OnlineEvents = window, nav: OnlineSource = navigator): () => void {
  const set = (online: boolean) => {
    // Unchanged values would still wake every subscriber.
    if (onlineStore.getState().online !== online) onlineStore.getState().setOnline(online);
  };
  const onOnline = () => set(true);
  const onOffline = () => set(false);
  target.addEventListener("online", onOnline);
  target.addEventListener("offline", onOffline);
  set(readOnline(nav));
  const timer = setInterval(() => set(readOnline(nav)), ONLINE_RECHECK_MS);
  return () => {
    clearInterval(timer);
    target.removeEventListener("online", onOnline);
    target.removeEventListener("offline", onOffline);
  };
}
