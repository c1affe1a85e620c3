import { useEffect } from "react";
import { BUTTON_SECONDARY } from "../../frame/Modal";

export interface WaitingScreenProps {
  message?: string;
  hint?: string;
  /** When given, an « Annuler » button and the Escape key call it. */
  onCancel?: () => void;
}

export function WaitingScreen({
  message = "Connexion en cours…",
  hint = "Terminez la connexion dans la fenêtre de votre navigateur.",
  onCancel,
}: WaitingScreenProps) {
  useEffect(() => {
    if (!onCancel) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onCancel();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onCancel]);
  return (
    <main className="flex h-full min-h-screen items-center justify-center bg-slate-50 p-6 font-sans text-slate-900">
      <div
        role="status"
        aria-live="polite"
        className="flex w-full max-w-sm flex-col items-center gap-4 rounded-2xl border border-slate-200 bg-white px-8 py-10 text-center shadow-sm"
      >
        <img src="/logo.png" alt="Logo Vorena" width={48} height={48} className="h-12 w-12" />
        <span
          aria-hidden="true"
          className="h-8 w-8 animate-spin rounded-full border-[3px] border-slate-200 border-t-primary-500"
        />
        <h1 data-testid="waiting-title" className="text-lg font-semibold tracking-tight">
          {message}
        </h1>
        <p data-testid="waiting-hint" className="text-sm text-slate-500">
          {hint}
        </p>
        {onCancel && (
          <button
            type="button"
            data-testid="waiting-cancel"
            onClick={onCancel}
            className={`${BUTTON_SECONDARY} text-sm`}
          >
            Annuler
          </button>
        )}
      </div>
    </main>
  );
}
