import { useStore } from "zustand";
import { onlineStore } from "../sync/online";
import { networkView } from "../sync/statusView";

/** "En ligne" / "Hors ligne" as the sync engine sees it; used by the top bar and the point-of-sale header. */
export function NetworkIndicator() {
  const online = useStore(onlineStore, (s) => s.online);
  const view = networkView(online);
  return (
    <span
      data-testid="network-indicator"
      role="status"
      title={view.tooltip}
      className="inline-flex shrink-0 items-center gap-1.5 rounded-full bg-slate-50 px-2.5 py-1 text-xs font-medium text-slate-700"
    >
      <span aria-hidden className="size-2 rounded-full" style={{ backgroundColor: view.dotColor }} />
      {view.label}
    </span>
  );
}
