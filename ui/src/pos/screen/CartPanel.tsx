import { Archive, Minus, Plus, Trash2, X } from "lucide-react";
import { useMemo, useRef, useState, type ReactNode } from "react";
import { formatMoney } from "../../lib/format";
import { professionalSummary } from "../cart/booking";
import { parseQuantity, quantityButtonLabels, TYPED_QUANTITY_INVALID_MESSAGE } from "../cart/cart";
import { lineTitleParts } from "../cart/options";
import type { CartItem } from "../cart/types";
import { cartTotals } from "../cart/pricing";
import { FieldScanWatch } from "../catalogue/scanner";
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
  "flex size-11 items-center justify-center rounded-lg border border-slate-300 bg-white text-slate-700 hover:bg-slate-50 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-primary-700";

export function CartPanel({ customerSlot, onCheckout, onOpenDiscounts, onOpenTaxes, onOpenDrafts, onClose }: CartPanelProps) {
  const cart = usePos((s) => s.cart);
  const reference = usePos((s) => s.reference);
  const currencyName = usePos((s) => cartShop(s)?.currencyName ?? "FCFA");
  const drafts = usePos((s) => s.drafts.length);
  const changeQuantity = usePos((s) => s.changeQuantity);
  const setQuantity = usePos((s) => s.setQuantity);
  const showMessage = usePos((s) => s.showMessage);
  const handleScannedCode = usePos((s) => s.handleScannedCode);
  const saveAsDraft = usePos((s) => s.saveAsDraft);
  const totals = useMemo(() => cartTotals(cart, reference), [cart, reference]);
  const money = (n: number) => formatMoney(n, currencyName);

  const chosenDiscounts = reference.discounts.filter((d) => cart.discountIds.includes(d.id));
  const chosenTaxes = reference.taxes.filter((t) => cart.taxIds.includes(t.id));
  const canCheckout = cart.items.length > 0 && cart.shopId !== "" && onCheckout !== undefined;

  return (
    <section aria-label="Panier" data-testid="pos-cart" className="flex h-full min-h-0 w-full flex-col bg-white">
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
              const { name, options } = lineTitleParts(line);
              return (
                <li key={line.id} data-testid="pos-cart-line" className="py-2">
                  <div className="flex items-start gap-2">
                    {/* The name on at most two lines, the options on their own; the whole title reads out and hovers. */}
                    <div data-testid="pos-cart-line-title" title={line.title} className="min-w-0 flex-1">
                      <p className="line-clamp-2 break-words text-sm font-medium leading-snug text-slate-900">
                        {name}
                        {options !== null && <span className="sr-only">: </span>}
                      </p>
                      {options !== null && (
                        <p data-testid="pos-cart-line-options" className="line-clamp-2 break-words text-xs leading-snug text-slate-600">
                          {options}
                        </p>
                      )}
                    </div>
                    <span className="shrink-0 text-right text-sm font-semibold tabular-nums text-slate-900">
                      {money(line.price * line.quantity)}
                    </span>
                  </div>
                  {line.professionals?.map((p) => (
                    <p key={p.userId} className="text-xs text-slate-600">
                      {professionalSummary(p)}
                    </p>
                  ))}
                  <div className="mt-1 flex items-center gap-2">
                    <p className="min-w-0 flex-1 text-xs tabular-nums text-slate-600">{money(line.price)}</p>
                    <div className="flex shrink-0 items-center gap-1">
                      <button type="button" aria-label={labels.minus} title={labels.minus} className={STEP} onClick={() => changeQuantity(line.id, -1)}>
                        {line.quantity === 1 ? <Trash2 aria-hidden className="size-4" /> : <Minus aria-hidden className="size-4" />}
                      </button>
                      <LineQuantity
                        line={line}
                        label={labels.quantity}
                        onTyped={(quantity) => setQuantity(line.id, quantity)}
                        onInvalid={() => showMessage(TYPED_QUANTITY_INVALID_MESSAGE, "error")}
                        onScan={(code) => void handleScannedCode(code)}
                      />
                      <button type="button" aria-label={labels.plus} title={labels.plus} className={STEP} onClick={() => changeQuantity(line.id, 1)}>
                        <Plus aria-hidden className="size-4" />
                      </button>
                    </div>
                  </div>
                </li>
              );
            })}
          </ul>
        )}
      </div>

      <div className="shrink-0 space-y-2 border-t border-slate-200 px-4 py-3">
        <div className="flex gap-2">
          <OfferButton
            testId="pos-open-discounts"
            text={chosenDiscounts.length > 0 ? `Modifier — ${chosenDiscounts.map((d) => d.title).join(", ")}` : "Ajouter une remise"}
            onClick={onOpenDiscounts}
          />
          <OfferButton
            testId="pos-open-taxes"
            text={chosenTaxes.length > 0 ? `Modifier — ${chosenTaxes.map((t) => t.name).join(", ")}` : "Ajouter une taxe"}
            onClick={onOpenTaxes}
          />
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
    </section>
  );
}

/** Names its choice in full: on two lines when it must, and in its tooltip when even that is short. */
function OfferButton({ testId, text, onClick }: { testId: string; text: string; onClick(): void }) {
  return (
    <button type="button" onClick={onClick} title={text} className={`${BUTTON_SECONDARY} min-w-0 flex-1 px-3 py-1 text-sm leading-tight`} data-testid={testId}>
      <span className="line-clamp-2 break-words">{text}</span>
    </button>
  );
}

/**
 * A line's quantity: a button that opens a number field (a click, Enter or Space on it). Enter
 * applies what was typed, Escape or leaving the field cancels; either way the focus comes back to
 * the button, where a scan is still heard.
 */
interface LineQuantityProps {
  line: CartItem;
  label: string;
  onTyped(quantity: number): void;
  onInvalid(): void;
  /** A scanner burst typed into the open field: a scan, not a quantity. */
  onScan(code: string): void;
}

function LineQuantity({ line, label, onTyped, onInvalid, onScan }: LineQuantityProps) {
  const [text, setText] = useState<string | null>(null);
  const [invalid, setInvalid] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const fieldScan = useRef(new FieldScanWatch());
  const close = () => {
    setText(null);
    setInvalid(false);
    requestAnimationFrame(() => button.current?.focus());
  };

  if (text === null) {
    return (
      <button
        ref={button}
        type="button"
        data-testid="pos-cart-line-quantity"
        // The name holds the number shown, as speech input says what it sees.
        aria-label={`${label} : ${line.quantity}`}
        title={label}
        onClick={() => setText(String(line.quantity))}
        className="flex h-11 min-w-11 items-center justify-center rounded-lg border border-transparent px-1 text-sm font-semibold tabular-nums text-slate-900 hover:border-slate-300 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-primary-700"
      >
        {line.quantity}
      </button>
    );
  }
  return (
    <input
      type="text"
      inputMode="numeric"
      autoComplete="off"
      data-testid="pos-cart-line-quantity-input"
      aria-label={label}
      aria-invalid={invalid}
      title={invalid ? TYPED_QUANTITY_INVALID_MESSAGE : label}
      value={text}
      autoFocus
      onFocus={(e) => e.currentTarget.select()}
      onChange={(e) => {
        setText(e.target.value);
        setInvalid(false);
      }}
      onKeyDown={(e) => {
        const at = e.timeStamp > 0 ? e.timeStamp : performance.now();
        const scanned = fieldScan.current.handleKey(e, e.currentTarget.value, at);
        if (e.key === "Enter") {
          e.preventDefault();
          e.stopPropagation();
          if (scanned) {
            // The line keeps its quantity; the code is the next article.
            close();
            onScan(scanned.code);
            return;
          }
          const quantity = parseQuantity(text);
          if (quantity === null) {
            setInvalid(true);
            onInvalid();
            e.currentTarget.select();
            return;
          }
          onTyped(quantity);
          close();
        } else if (e.key === "Escape") {
          e.preventDefault();
          e.stopPropagation();
          close();
        }
      }}
      onBlur={() => {
        setText(null);
        setInvalid(false);
      }}
      // The border alone shows the focus at 3:1 (the brand orange on white does not reach it).
      className={`h-11 w-16 rounded-lg border-2 bg-white px-1 text-center text-sm font-semibold tabular-nums text-slate-900 outline-none focus:ring-2 ${
        invalid ? "border-red-600 focus:ring-red-200" : "border-primary-700 focus:ring-primary-700"
      }`}
    />
  );
}
