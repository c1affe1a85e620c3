import { Trash2 } from "lucide-react";
import { formatDraftAge, formatMoney } from "../../lib/format";
import { draftSummary } from "../cart/drafts";
import { cartTotals } from "../cart/pricing";
import { WALK_IN_CUSTOMER } from "../customers/customers";
import { Modal } from "../../frame/Modal";
import { usePos } from "./usePos";

/** Saved carts of every shop, newest first; opening one parks the cart on screen first. */
export function DraftsDialog({ onClose, onOpened }: { onClose(): void; onOpened(): void }) {
  const drafts = usePos((s) => s.drafts);
  const reference = usePos((s) => s.reference);
  const shops = reference.shops;
  const openDraft = usePos((s) => s.openDraft);
  const deleteDraft = usePos((s) => s.deleteDraft);
  const now = Date.now();
  return (
    <Modal title="Brouillons" onClose={onClose} testId="pos-drafts-dialog">
      {drafts.length === 0 ? (
        <p className="py-6 text-center text-sm text-slate-500">Aucun brouillon enregistré.</p>
      ) : (
        <ul className="space-y-2">
          {drafts.map((draft) => {
            const shop = shops.find((s) => s.id === draft.cart.shopId);
            return (
              <li key={draft.id} data-testid="pos-draft" className="flex items-center gap-2 rounded-lg border border-slate-200">
                <button
                  type="button"
                  onClick={() => {
                    void openDraft(draft.id).then((opened) => {
                      if (opened) onOpened();
                    });
                  }}
                  className="min-h-12 min-w-0 flex-1 px-3 py-2 text-left hover:bg-slate-50"
                >
                  <span className="flex items-baseline gap-2 text-sm font-medium text-slate-900">
                    <span className="min-w-0 flex-1 truncate">
                      {formatDraftAge(draft.savedAt, now)}
                      {shop && shops.length > 1 ? ` · ${shop.name}` : ""}
                      {` · ${draft.cart.customer?.name ?? WALK_IN_CUSTOMER}`}
                    </span>
                    <span data-testid="pos-draft-total" className="shrink-0 tabular-nums">
                      {formatMoney(cartTotals(draft.cart, reference).total, shop?.currencyName ?? "FCFA")}
                    </span>
                  </span>
                  <span className="block truncate text-xs text-slate-500">{draftSummary(draft)}</span>
                </button>
                <button
                  type="button"
                  aria-label="Supprimer le brouillon"
                  title="Supprimer le brouillon"
                  onClick={() => void deleteDraft(draft.id)}
                  className="mr-1 flex size-11 items-center justify-center rounded-md text-slate-500 hover:bg-red-50 hover:text-red-700"
                >
                  <Trash2 aria-hidden className="size-4" />
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </Modal>
  );
}
