import { Check, ChevronDown, Store } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { searchShops } from "../cart/shopChoice";
import { cartShop } from "../posStore";
import { usePos } from "./usePos";

const SEARCH_FROM = 6;

/** The shop the till sells in; locked while the cart has lines. */
export function ShopSelector() {
  const shops = usePos((s) => s.reference.shops);
  const current = usePos(cartShop);
  const locked = usePos((s) => s.cart.items.length > 0);
  const switchShop = usePos((s) => s.switchShop);
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState("");
  const root = useRef<HTMLDivElement>(null);
  const toggle = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) setOpen(false);
    };
    // Escape closes the list before anything else hears it, and the focus goes back to its button.
    const onEscape = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      e.preventDefault();
      setOpen(false);
      setQuery("");
      toggle.current?.focus();
    };
    document.addEventListener("mousedown", onDown);
    document.addEventListener("keydown", onEscape);
    return () => {
      document.removeEventListener("mousedown", onDown);
      document.removeEventListener("keydown", onEscape);
    };
  }, [open]);

  if (shops.length === 0) {
    return (
      <span data-testid="pos-no-shop" className="text-sm text-amber-800">
        Aucune boutique synchronisée
      </span>
    );
  }

  const listed = shops.length >= SEARCH_FROM ? searchShops(shops, query) : shops;
  return (
    <div ref={root} className="relative min-w-0 max-w-64">
      <button
        type="button"
        ref={toggle}
        data-testid="pos-shop-selector"
        disabled={locked}
        aria-expanded={open}
        title={locked ? "Videz le panier pour changer de boutique" : undefined}
        onClick={() => setOpen(!open)}
        className="inline-flex min-h-11 max-w-full items-center gap-2 rounded-lg border border-slate-300 bg-white px-3 text-sm font-medium text-slate-800 hover:bg-slate-50 disabled:cursor-not-allowed disabled:bg-slate-50 disabled:text-slate-500 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-primary-700"
      >
        <Store aria-hidden className="size-4 shrink-0" />
        <span className="truncate">{current ? current.name : "Boutique"}</span>
        {current && <span className="shrink-0 text-slate-500">{current.currencyName}</span>}
        <ChevronDown aria-hidden className="size-4 shrink-0" />
      </button>
      {open && (
        <div className="absolute left-0 top-full z-40 mt-1 w-72 rounded-lg border border-slate-200 bg-white p-1 shadow-lg">
          {shops.length >= SEARCH_FROM && (
            <input
              type="search"
              autoFocus
              value={query}
              onChange={(e) => setQuery(e.target.value)}
              placeholder="Rechercher une boutique"
              aria-label="Rechercher une boutique"
              className="mb-1 h-11 w-full rounded-md border border-slate-500 px-3 text-sm outline-none focus:border-primary-700 focus:ring-1 focus:ring-primary-700"
            />
          )}
          <ul aria-label="Boutiques" className="max-h-72 overflow-auto">
            {listed.length === 0 && <li className="px-3 py-2 text-sm text-slate-500">Aucune boutique trouvée</li>}
            {listed.map((shop) => (
              <li key={shop.id}>
                <button
                  type="button"
                  aria-current={shop.id === current?.id ? "true" : undefined}
                  onClick={() => {
                    setOpen(false);
                    setQuery("");
                    void switchShop(shop.id);
                  }}
                  className="flex min-h-11 w-full items-center gap-2 rounded-md px-3 text-left text-sm hover:bg-slate-100 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-primary-700"
                >
                  <span className="min-w-0 flex-1 truncate">{shop.name}</span>
                  <span className="shrink-0 text-slate-500">{shop.currencyName}</span>
                  {shop.id === current?.id && <Check aria-hidden className="size-4 text-primary-700" />}
                </button>
              </li>
            ))}
          </ul>
        </div>
      )}
    </div>
  );
}
