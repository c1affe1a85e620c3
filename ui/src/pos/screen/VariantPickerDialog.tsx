import { useState } from "react";
import { splitVariantsForPicker, variantPickerText } from "../catalogue/grouping";
import type { CatalogProductGroup } from "../catalogue/types";
import { lineQuantity } from "../cart/cart";
import { cartShop } from "../posStore";
import { Modal } from "../../frame/Modal";
import { itemTileView, ProductTile } from "./ProductTile";
import { usePos } from "./usePos";

/** A product's variants; it stays open so several can be added in a row. */
export function VariantPickerDialog({ group, onClose }: { group: CatalogProductGroup; onClose(): void }) {
  const cart = usePos((s) => s.cart);
  const allowNegative = usePos((s) => s.flags.allowNegativeStock);
  const currencyName = usePos((s) => cartShop(s)?.currencyName ?? "FCFA");
  const chooseItem = usePos((s) => s.chooseItem);
  const [showOut, setShowOut] = useState(false);
  const { sellable, outOfStock } = splitVariantsForPicker(group);
  const byId = new Map(group.variants.map((v) => [v.id, v]));
  const choose = (id: string) => {
    const item = byId.get(id);
    if (item) chooseItem(item, "picker");
  };
  const tile = (item: CatalogProductGroup["variants"][number]) => (
    <ProductTile
      key={item.id}
      view={itemTileView(item)}
      cartQuantity={lineQuantity(cart, item.id)}
      allowNegativeStock={allowNegative}
      currencyName={currencyName}
      large={false}
      onChoose={choose}
    />
  );
  return (
    <Modal title={group.title} description={variantPickerText(group.variants.length)} onClose={onClose} widthClass="max-w-3xl" testId="pos-variant-picker">
      <div className="grid grid-cols-[repeat(auto-fill,minmax(128px,1fr))] gap-3">{sellable.map(tile)}</div>
      {outOfStock.length > 0 && (
        <div className="mt-4">
          <div className="flex items-center gap-2">
            <h3 className="text-sm font-semibold text-slate-700">Variantes en rupture ({outOfStock.length})</h3>
            <button
              type="button"
              aria-expanded={showOut}
              onClick={() => setShowOut(!showOut)}
              className="min-h-11 rounded-md px-3 text-sm font-medium text-primary-800 hover:bg-primary-50"
            >
              {showOut ? "Masquer" : "Afficher"}
            </button>
          </div>
          {showOut && <div className="mt-2 grid grid-cols-[repeat(auto-fill,minmax(128px,1fr))] gap-3">{outOfStock.map(tile)}</div>}
        </div>
      )}
    </Modal>
  );
}
