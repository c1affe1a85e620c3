import { Printer, X } from "lucide-react";
import { useState } from "react";
import { UnsentPanel } from "../../frame/UnsentPanel";
import { usePos } from "./usePos";

export const PRINT_AGAIN_LABEL = "Réimprimer";
export const SHOW_UNSENT_LABEL = "Voir";

export interface MessageBarProps {
  /** What the platform refused, until the cashier closes it; it offers the panel of unsent work. */
  refusal?: string | null;
  onDismissRefusal?: () => void;
}

/**
 * The latest message; it stays until replaced or closed. Its line is kept whether or not there is
 * a message, so the grid under it never moves when one comes or goes and a tile is never pulled
 * from under the pointer. A receipt that failed to print is offered again from here. A refusal of
 * the platform is not replaced: an information passes under it, an error of the cashier's own
 * action shows over it until closed, and it is gone only when closed.
 */
export function MessageBar({ refusal = null, onDismissRefusal }: MessageBarProps) {
  const posMessage = usePos((s) => s.message);
  const dismissMessage = usePos((s) => s.dismissMessage);
  const printAgain = usePos((s) => s.printMessageReceipt);
  const [panelOpen, setPanelOpen] = useState(false);
  const showsRefusal = refusal !== null && (posMessage === null || posMessage.tone === "info");
  const message = showsRefusal ? { text: refusal, tone: "error" as const, receipt: undefined } : posMessage;
  const dismiss = showsRefusal ? () => onDismissRefusal?.() : dismissMessage;
  return (
    <div data-testid="pos-message-slot" className="h-12 shrink-0 px-4 pt-1">
      {message && (
        <div
          role={message.tone === "error" ? "alert" : "status"}
          data-testid="pos-message"
          className={`flex h-11 items-center gap-2 rounded-lg border pl-3 text-sm ${
            message.tone === "error"
              ? "border-red-200 bg-red-50 text-red-800"
              : "border-emerald-200 bg-emerald-50 text-emerald-900"
          }`}
        >
          <span data-testid="pos-message-text" className="min-w-0 flex-1 truncate" title={message.text}>
            {message.text}
          </span>
          {/* The buttons take the bar's whole height: 44 px targets in a thin bar. */}
          {message.receipt && (
            <button
              type="button"
              data-testid="pos-message-print-again"
              onClick={() => void printAgain()}
              className="-my-px inline-flex h-11 shrink-0 items-center gap-1.5 rounded-md px-3 font-semibold underline underline-offset-2 hover:bg-black/5 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-primary-700"
            >
              <Printer aria-hidden className="size-4" />
              {PRINT_AGAIN_LABEL}
            </button>
          )}
          {showsRefusal && (
            <button
              type="button"
              data-testid="pos-message-show-unsent"
              onClick={() => setPanelOpen(true)}
              className="-my-px inline-flex h-11 shrink-0 items-center rounded-md px-3 font-semibold underline underline-offset-2 hover:bg-black/5 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-primary-700"
            >
              {SHOW_UNSENT_LABEL}
            </button>
          )}
          <button
            type="button"
            aria-label="Fermer le message"
            title="Fermer le message"
            onClick={dismiss}
            className="-my-px flex size-11 shrink-0 items-center justify-center rounded-r-lg hover:bg-black/5 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-primary-700"
          >
            <X aria-hidden className="size-4" />
          </button>
        </div>
      )}
      {panelOpen && <UnsentPanel onClose={() => setPanelOpen(false)} />}
    </div>
  );
}
