import { memo, useState } from "react";
import { formatMoney } from "../../lib/format";
import { lowStockText, tileInitials, tileState } from "../catalogue/tileState";
import type { CatalogItem } from "../catalogue/types";

export interface TileView {
  key: string;
  title: string;
  productTitle: string;
  imageSrc: string | null;
  price: number;
  /** "Dès " before the price of a product with several variants. */
  fromPrice: boolean;
  followStock: boolean;
  stockQuantity: number | null;
}

/** The tile of one catalogue line. */
export function itemTileView(item: CatalogItem): TileView {
  return {
    key: item.id,
    title: item.title,
    productTitle: item.productTitle,
    imageSrc: item.imageSrc,
    price: item.price,
    fromPrice: false,
    followStock: item.followStock,
    stockQuantity: item.stockQuantity,
  };
}

export interface ProductTileProps {
  view: TileView;
  /** Position in the grid, for arrow-key moves; absent outside the grid. */
  index?: number;
  cartQuantity: number;
  allowNegativeStock: boolean;
  currencyName: string;
  large: boolean;
  onChoose(key: string): void;
}

/** One catalogue tile: a single button with image or initials, title, price and its badges. */
export const ProductTile = memo(function ProductTile({
  view,
  index,
  cartQuantity,
  allowNegativeStock,
  currencyName,
  large,
  onChoose,
}: ProductTileProps) {
  const [imageFailed, setImageFailed] = useState(false);
  const state = tileState(view, cartQuantity, allowNegativeStock);
  const price = `${view.fromPrice ? "Dès " : ""}${formatMoney(view.price, currencyName)}`;
  return (
    <button
      type="button"
      data-tile=""
      data-index={index}
      data-testid="pos-tile"
      disabled={state.disabled}
      title={state.outOfStock ? "Rupture de stock" : view.title}
      onClick={() => onChoose(view.key)}
      className={`group relative flex flex-col overflow-hidden rounded-xl border bg-white text-left shadow-sm transition-colors focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-primary-700 focus-visible:ring-offset-2 ${
        state.disabled ? "cursor-not-allowed border-slate-200 opacity-50 grayscale" : "border-slate-200 hover:border-primary-400"
      }`}
    >
      <span className="relative block aspect-square w-full bg-slate-100">
        <span
          aria-hidden
          className={`absolute inset-0 flex items-center justify-center font-semibold text-slate-600 ${large ? "text-3xl" : "text-xl"}`}
        >
          {tileInitials(view.productTitle)}
        </span>
        {view.imageSrc && !imageFailed && (
          <img
            src={view.imageSrc}
            alt=""
            loading="lazy"
            decoding="async"
            onError={() => setImageFailed(true)}
            className="absolute inset-0 size-full object-cover"
          />
        )}
        <span className="absolute left-1 top-1 flex flex-col items-start gap-1">
          {state.outOfStock && (
            <span className="rounded bg-red-700 px-1.5 py-0.5 text-xs font-semibold text-white">Rupture</span>
          )}
          {state.lowStock !== null && (
            <span className="rounded bg-amber-100 px-1.5 py-0.5 text-xs font-semibold text-amber-900">
              {lowStockText(state.lowStock)}
            </span>
          )}
        </span>
        {state.inCart > 0 && (
          <span
            data-testid="pos-tile-in-cart"
            className="absolute right-1 top-1 min-w-6 rounded-full bg-slate-900 px-1.5 py-0.5 text-center text-xs font-bold tabular-nums text-white"
          >
            {state.inCart}
          </span>
        )}
      </span>
      <span className="flex flex-1 flex-col gap-0.5 p-2">
        <span
          data-testid="pos-tile-title"
          className={`line-clamp-2 h-[2.75em] font-medium leading-snug text-slate-800 ${large ? "text-sm" : "text-xs"}`}
        >
          {view.title}
        </span>
        <span className={`mt-auto font-bold tabular-nums text-slate-900 ${large ? "text-base" : "text-sm"}`}>{price}</span>
      </span>
    </button>
  );
});
