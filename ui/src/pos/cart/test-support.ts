// Catalogue items and carts for the cart tests: a plain item unless told otherwise.
import type { CatalogItem, MenuGroup } from "../catalogue/types";
import { emptyCart } from "./cart";
import type { Cart, CartItem } from "./types";

export function catalogItem(extra: Partial<CatalogItem> = {}): CatalogItem {
  return {
    id: "v1",
    productId: "p1",
    variantId: "v1",
    companyId: "co1",
    productTitle: "Poulet DG",
    variantTitle: "Poulet DG",
    title: "Poulet DG",
    description: null,
    price: 1000,
    sku: null,
    barcode: null,
    imageSrc: null,
    followStock: false,
    stockQuantity: null,
    productType: null,
    menus: [],
    service: null,
    ...extra,
  };
}

export function menuGroup(extra: Partial<MenuGroup> & Pick<MenuGroup, "id">): MenuGroup {
  return { name: extra.id, required: false, minChoices: 1, maxChoices: 1, options: [], ...extra };
}

export function line(extra: Partial<CartItem> = {}): CartItem {
  return { ...catalogItem(), quantity: 1, ...extra };
}

export function cartWith(items: CartItem[], extra: Partial<Cart> = {}): Cart {
  return { ...emptyCart("s1"), items, ...extra };
}
