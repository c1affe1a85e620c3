import { RefreshCw } from "lucide-react";
import { useState } from "react";
import { SYNC_REQUESTED_EVENT } from "../sync/state";
import { syncStatusView } from "../sync/statusView";
import { useSync, useSyncProgress } from "../providers/SyncProvider";
import { UnsentPanel } from "./UnsentPanel";

/** The sync engine's status with "Synchroniser"; used by the top bar and the point-of-sale header. */
export function SyncStatus() {
  const { state, syncNow } = useSync();
  const progress = useSyncProgress();
  const [starting, setStarting] = useState(false);
  const [panelOpen, setPanelOpen] = useState(false);
  const view = syncStatusView(state, progress);
  const busy = starting || state?.status === "syncing";
  // A first pull's moving count already shows the work; a spinning icon would repaint the
  // window every frame for its whole length, taking CPU from the pull itself.
  const spinning = busy && !progress;
  const onClick = () => {
    setStarting(true);
    window.dispatchEvent(new Event(SYNC_REQUESTED_EVENT));
    // The engine reports its own failures through its state.
    void syncNow().finally(() => setStarting(false));
  };
  return (
    <div data-testid="sync-status" className="flex shrink-0 items-center gap-2">
      <button
        type="button"
        data-testid="sync-status-open"
        title={view.tooltip}
        aria-haspopup="dialog"
        onClick={() => setPanelOpen(true)}
        className="inline-flex min-h-11 items-center gap-1.5 rounded-md px-2 text-xs font-medium text-slate-600 hover:bg-slate-100 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-primary-700"
      >
        <span aria-hidden data-testid="sync-status-dot" className="size-2 rounded-full" style={{ backgroundColor: view.dotColor }} />
        <span data-testid="sync-status-label">{view.label}</span>
        {view.pendingText && (
          <span data-testid="sync-status-pending" className="text-slate-500">
            {view.pendingText}
          </span>
        )}
        {view.failedText && (
          <span data-testid="sync-status-failed" className="font-semibold text-red-700">
            {view.failedText}
          </span>
        )}
      </button>
      <button
        type="button"
        data-testid="sync-now"
        onClick={onClick}
        disabled={!state || busy}
        className="inline-flex min-h-11 items-center gap-1.5 rounded-md border border-slate-300 bg-white px-3 text-xs font-medium text-slate-700 hover:bg-slate-50 disabled:cursor-not-allowed disabled:text-slate-400"
      >
        <RefreshCw aria-hidden className={"size-3.5" + (spinning ? " animate-spin" : "")} />
        Synchroniser
      </button>
      {panelOpen && <UnsentPanel onClose={() => setPanelOpen(false)} />}
    </div>
  );
}
