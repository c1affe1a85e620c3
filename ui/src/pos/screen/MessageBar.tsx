import { Printer, X } from "lucide-react";
import { usePos } from "./usePos";

export const PRINT_AGAIN_LABEL = "Réimprimer";

/**
 * The latest message; it stays until replaced or closed, and takes no room without one. A
 * receipt that failed to print is offered again from here.
 */
export function MessageBar() {
  const message = usePos((s) => s.message);
  const dismiss = usePos((s) => s.dismissMessage);
  const printAgain = usePos((s) => s.printMessageReceipt);
  if (!message) return null;
  return (
    <div className="shrink-0 px-4 pt-1">
      <div
        role={message.tone === "error" ? "alert" : "status"}
        data-testid="pos-message"
        className={`flex h-10 items-center gap-2 rounded-lg border px-3 text-sm ${
          message.tone === "error"
            ? "border-red-200 bg-red-50 text-red-800"
            : "border-emerald-200 bg-emerald-50 text-emerald-900"
        }`}
      >
        <span data-testid="pos-message-text" className="min-w-0 flex-1 truncate" title={message.text}>
          {message.text}
        </span>
        {message.receipt && (
          <button
            type="button"
            data-testid="pos-message-print-again"
            onClick={() => void printAgain()}
            className="inline-flex h-8 shrink-0 items-center gap-1.5 rounded-md border border-current px-2 font-medium hover:bg-black/5 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-primary-500"
          >
            <Printer aria-hidden className="size-4" />
            {PRINT_AGAIN_LABEL}
          </button>
        )}
        <button
          type="button"
          aria-label="Fermer le message"
          title="Fermer le message"
          onClick={dismiss}
          className="flex size-9 shrink-0 items-center justify-center rounded-md hover:bg-black/5 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-primary-500"
        >
          <X aria-hidden className="size-4" />
        </button>
      </div>
    </div>
  );
}
