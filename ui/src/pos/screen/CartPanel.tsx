import { Archive, Minus, Plus, Trash2, X } from "lucide-react";
import { useMemo, type ReactNode } from "react";
import { formatMoney } from "../../lib/format";
import { professionalSummary } from "../cart/booking";
import { quantityButtonLabels } from "../cart/cart";
import { cartTotals } from "../cart/pricing";
import { cartShop } from "../posStore";
import { BUTTON_PRIMARY, BUTTON_SECONDARY } from "../../frame/Modal";
import { usePos } from "./usePos";

export interface CartPanelProps {
  /** The customer picker of the next screens; "Client de passage" until then. */
  customerSlot?: ReactNode;
  /** Checkout; absent until the payment screen exists, and "Encaisser" stays disabled. */
  onCheckout?: () => void;
  onOpenDiscounts(): void;
  onOpenTaxes(): void;
  onOpenDrafts(): void;
  /** Narrow windows show the panel over the screen with a close button. */
  onClose?: () => void;
}

const STEP =
  "flex size-11 items-center justify-center rounded-lg border border-slate-300 bg-white text-slate-700 hover:bg-slate-50 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-primary-500";

export function CartPanel({ customerSlot, onCheckout, onOpenDiscounts, onOpenTaxes, onOpenDrafts, onClose }: CartPanelProps) {
  const cart = usePos((s) => s.cart);
  const reference = usePos((s) => s.reference);
  const currencyName = usePos((s) => cartShop(s)?.currencyName ?? "FCFA");
  const drafts = usePos((s) => s.drafts.length);
  const changeQuantity = usePos((s) => s.changeQuantity);
  const saveAsDraft = usePos((s) => s.saveAsDraft);
  const totals = useMemo(() => cartTotals(cart, reference), [cart, reference]);
  const money = (n: number) => formatMoney(n, currencyName);

  const chosenDiscounts = reference.discounts.filter((d) => cart.discountIds.includes(d.id));
  const chosenTaxes = reference.taxes.filter((t) => cart.taxIds.includes(t.id));
  const canCheckout = cart.items.length > 0 && cart.shopId !== "" && onCheckout !== undefined;

  return (
    <aside aria-label="Panier" data-testid="pos-cart" className="flex h-full min-h-0 w-full flex-col bg-white">
      <div className="flex shrink-0 items-center gap-2 border-b border-slate-200 px-4 py-3">
        <h2 className="min-w-0 flex-1 text-base font-semibold text-slate-900">Contenu de la commande</h2>
        <button type="button" onClick={onOpenDrafts} className={`${BUTTON_SECONDARY} px-3 text-sm`} data-testid="pos-open-drafts">
          <Archive aria-hidden className="size-4" />
          Brouillons ({drafts})
        </button>
        {onClose && (
          <button type="button" aria-label="Fermer le panier" title="Fermer le panier" onClick={onClose} className={STEP}>
            <X aria-hidden className="size-5" />
          </button>
        )}
      </div>
      <div className="shrink-0 border-b border-slate-100 px-4 py-2 text-sm text-slate-700">
        {customerSlot ?? <span data-testid="pos-customer">Client de passage</span>}
      </div>

      <div className="min-h-0 flex-1 overflow-y-auto px-4 py-2">
        {cart.items.length === 0 ? (
          <p className="py-10 text-center text-sm text-slate-500">Votre panier est vide. Ajoutez un produit.</p>
        ) : (
          <ul className="divide-y divide-slate-100" data-testid="pos-cart-lines">
            {cart.items.map((line) => {
              const labels = quantityButtonLabels(line);
              return (
                <li key={line.id} data-testid="pos-cart-line" className="flex items-start gap-2 py-2">
                  <div className="min-w-0 flex-1">
                    <p data-testid="pos-cart-line-title" className="text-sm font-medium text-slate-900">
                      {line.title}
                    </p>
                    {line.professionals?.map((p) => (
                      <p key={p.userId} className="text-xs text-slate-500">
                        {professionalSummary(p)}
                      </p>
                    ))}
                    <p className="text-xs tabular-nums text-slate-500">{money(line.price)}</p>
                  </div>
                  <div className="flex shrink-0 items-center gap-1">
                    <button type="button" aria-label={labels.minus} title={labels.minus} className={STEP} onClick={() => changeQuantity(line.id, -1)}>
                      {line.quantity === 1 ? <Trash2 aria-hidden className="size-4" /> : <Minus aria-hidden className="size-4" />}
                    </button>
                    <span data-testid="pos-cart-line-quantity" className="w-8 text-center text-sm font-semibold tabular-nums">
                      {line.quantity}
                    </span>
                    <button type="button" aria-label={labels.plus} title={labels.plus} className={STEP} onClick={() => changeQuantity(line.id, 1)}>
                      <Plus aria-hidden className="size-4" />
                    </button>
                  </div>
                  <span className="w-24 shrink-0 pt-1 text-right text-sm font-semibold tabular-nums text-slate-900">
                    {money(line.price * line.quantity)}
                  </span>
                </li>
              );
            })}
          </ul>
        )}
      </div>

      <div className="shrink-0 space-y-2 border-t border-slate-200 px-4 py-3">
        <div className="flex gap-2">
          <button type="button" onClick={onOpenDiscounts} className={`${BUTTON_SECONDARY} min-w-0 flex-1 text-sm`} data-testid="pos-open-discounts">
            <span className="truncate">
              {chosenDiscounts.length > 0 ? `Modifier — ${chosenDiscounts.map((d) => d.title).join(", ")}` : "Ajouter une remise"}
            </span>
          </button>
          <button type="button" onClick={onOpenTaxes} className={`${BUTTON_SECONDARY} min-w-0 flex-1 text-sm`} data-testid="pos-open-taxes">
            <span className="truncate">
              {chosenTaxes.length > 0 ? `Modifier — ${chosenTaxes.map((t) => t.name).join(", ")}` : "Ajouter une taxe"}
            </span>
          </button>
        </div>
        <dl className="space-y-1 text-sm" data-testid="pos-totals">
          <div className="flex justify-between text-slate-600">
            <dt>Sous-total</dt>
            <dd className="tabular-nums">{money(totals.subtotal)}</dd>
          </div>
          {totals.discountTotal > 0 && (
            <div className="flex justify-between text-slate-600">
              <dt>Remises</dt>
              <dd className="tabular-nums">-{money(totals.discountTotal)}</dd>
            </div>
          )}
          {totals.taxTotal !== 0 && (
            <div className="flex justify-between text-slate-600">
              <dt>Taxes</dt>
              <dd className="tabular-nums">{money(totals.taxTotal)}</dd>
            </div>
          )}
          <div className="flex items-baseline justify-between pt-1">
            <dt className="text-base font-semibold text-slate-900">Total</dt>
            <dd data-testid="pos-total" className="text-2xl font-bold tabular-nums text-slate-900">
              {money(totals.total)}
            </dd>
          </div>
        </dl>
        <div className="flex gap-2">
          <button
            type="button"
            disabled={cart.items.length === 0 || cart.shopId === ""}
            onClick={() => void saveAsDraft()}
            className={`${BUTTON_SECONDARY} text-sm`}
            data-testid="pos-save-draft"
          >
            Enregistrer comme brouillon
          </button>
          <button
            type="button"
            data-testid="pos-checkout"
            disabled={!canCheckout}
            onClick={onCheckout}
            className={`${BUTTON_PRIMARY} min-h-14 flex-1 text-lg`}
          >
            Encaisser
          </button>
        </div>
      </div>
    </aside>
  );
}
