import { RefreshCw } from "lucide-react";

/** Placeholder until the sync engine reports its state; the button stays inert until then. */
export function SyncStatusSlot() {
  return (
    <div data-testid="sync-status" className="flex shrink-0 items-center gap-2">
      <span className="inline-flex items-center gap-1.5 text-xs font-medium text-slate-500">
        <span aria-hidden className="size-2 rounded-full bg-slate-300" />
        En attente
      </span>
      <button
        type="button"
        disabled
        className="inline-flex items-center gap-1.5 rounded-md border border-slate-200 bg-white px-2.5 py-1 text-xs font-medium text-slate-400 disabled:cursor-not-allowed"
      >
        <RefreshCw aria-hidden className="size-3.5" />
        Synchroniser
      </button>
    </div>
  );
}
