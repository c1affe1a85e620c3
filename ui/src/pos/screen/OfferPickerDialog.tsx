import { Check, Search, X } from "lucide-react";
import { useMemo, useState } from "react";
import { discountDetail, offeredDiscounts, searchDiscounts, searchTaxes, taxDetail } from "../cart/offers";
import { BUTTON_PRIMARY, Modal } from "../../frame/Modal";
import { usePos } from "./usePos";

interface Offer {
  id: string;
  title: string;
  detail: string;
}

const TEXTS = {
  discounts: {
    title: "Remises",
    description: "Sélectionnez une remise active et publiée pour cette boutique.",
    empty: "Aucune remise disponible pour cette boutique.",
  },
  taxes: {
    title: "Taxes",
    description: "Sélectionnez les taxes à appliquer à cette commande.",
    empty: "Aucune taxe active disponible.",
  },
} as const;

/** The discount picker (one at most) or the tax picker (several). */
export function OfferPickerDialog({ kind, onClose }: { kind: "discounts" | "taxes"; onClose(): void }) {
  const reference = usePos((s) => s.reference);
  const cart = usePos((s) => s.cart);
  const toggleDiscount = usePos((s) => s.toggleDiscount);
  const toggleTax = usePos((s) => s.toggleTax);
  const [query, setQuery] = useState("");
  const texts = TEXTS[kind];

  const { offers, chosen } = useMemo(() => {
    if (kind === "discounts") {
      const offered = offeredDiscounts(reference.discounts, cart.shopId);
      return {
        offers: searchDiscounts(offered, query).map((d): Offer => ({ id: d.id, title: d.title, detail: discountDetail(d) })),
        chosen: reference.discounts.filter((d) => cart.discountIds.includes(d.id)).map((d) => ({ id: d.id, title: d.title })),
      };
    }
    return {
      offers: searchTaxes(reference.taxes, query).map((t): Offer => ({ id: t.id, title: t.name, detail: taxDetail(t) })),
      chosen: reference.taxes.filter((t) => cart.taxIds.includes(t.id)).map((t) => ({ id: t.id, title: t.name })),
    };
  }, [kind, reference, cart, query]);
  const toggle = kind === "discounts" ? toggleDiscount : toggleTax;
  const chosenIds = new Set(chosen.map((c) => c.id));

  return (
    <Modal
      title={texts.title}
      description={texts.description}
      onClose={onClose}
      testId={`pos-${kind}-dialog`}
      footer={
        <button type="button" className={BUTTON_PRIMARY} onClick={onClose}>
          Terminer
        </button>
      }
    >
      {chosen.length > 0 && (
        <ul className="mb-3 flex flex-wrap gap-2">
          {chosen.map((c) => (
            <li key={c.id} className="inline-flex items-center gap-1 rounded-full bg-primary-100 py-1 pl-3 pr-1 text-sm">
              {c.title}
              <button
                type="button"
                aria-label={`Retirer ${c.title}`}
                title={`Retirer ${c.title}`}
                onClick={() => toggle(c.id)}
                className="flex size-8 items-center justify-center rounded-full hover:bg-primary-200"
              >
                <X aria-hidden className="size-4" />
              </button>
            </li>
          ))}
        </ul>
      )}
      <label className="mb-3 flex min-h-11 items-center gap-2 rounded-lg border border-slate-500 px-3 focus-within:border-primary-700 focus-within:ring-1 focus-within:ring-primary-700">
        <Search aria-hidden className="size-4 text-slate-400" />
        <input
          type="search"
          data-autofocus
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          placeholder="Rechercher par nom, code ou montant"
          aria-label="Rechercher par nom, code ou montant"
          className="min-w-0 flex-1 bg-transparent text-sm outline-none"
        />
      </label>
      {offers.length === 0 ? (
        <p className="py-6 text-center text-sm text-slate-500">{texts.empty}</p>
      ) : (
        <ul className="space-y-1">
          {offers.map((offer) => {
            const on = chosenIds.has(offer.id);
            return (
              <li key={offer.id}>
                <button
                  type="button"
                  aria-pressed={on}
                  onClick={() => toggle(offer.id)}
                  className={`flex min-h-12 w-full items-center gap-3 rounded-lg border px-3 text-left text-sm ${
                    on ? "border-primary-500 bg-primary-50" : "border-slate-200 hover:bg-slate-50"
                  }`}
                >
                  <span className="min-w-0 flex-1">
                    <span className="block font-medium text-slate-900">{offer.title}</span>
                    {offer.detail && <span className="block text-xs tabular-nums text-slate-500">{offer.detail}</span>}
                  </span>
                  {on && <Check aria-hidden className="size-4 text-primary-600" />}
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </Modal>
  );
}
