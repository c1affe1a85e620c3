import type { UnsentCount } from "../sync/unsent";
import { signOutWarning } from "../sync/unsentView";
import { BUTTON_PRIMARY, BUTTON_SECONDARY, Modal } from "./Modal";

/** Asked before signing out while the platform has not received everything. */
export function SignOutWarning({ unsent, onConfirm, onCancel }: { unsent: UnsentCount; onConfirm(): void; onCancel(): void }) {
  const { title, lines } = signOutWarning(unsent);
  return (
    <Modal
      title={title}
      onClose={onCancel}
      testId="sign-out-warning"
      footer={
        <>
          {/* Staying is the safe choice: it is the one Enter and the eye go to. */}
          <button type="button" data-autofocus data-testid="sign-out-cancel" className={BUTTON_PRIMARY} onClick={onCancel}>
            Annuler
          </button>
          <button type="button" data-testid="sign-out-confirm" className={BUTTON_SECONDARY} onClick={onConfirm}>
            Se déconnecter quand même
          </button>
        </>
      }
    >
      <div className="space-y-2 text-sm text-slate-700">
        {lines.map((line) => (
          <p key={line}>{line}</p>
        ))}
      </div>
    </Modal>
  );
}
