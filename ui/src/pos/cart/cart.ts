// Cart lines and quantities. Every function returns new objects: the cart on screen is state.
import { formatCount } from "../../lib/format";
import type { CatalogItem } from "../catalogue/types";
import type { Cart, CartItem, CompanyFlags } from "./types";

export const STOCK_LIMIT_MESSAGE = "Quantité maximale en stock atteinte.";

/** Configured and booked lines are the catalogue item's id followed by this and their own part. */
export const LINE_ID_SEPARATOR = "::";

export function emptyCart(shopId: string): Cart {
  return { shopId, customer: null, items: [], discountIds: [], taxIds: [], note: "" };
}

export function cartItemFrom(item: CatalogItem): CartItem {
  return { ...item, quantity: 1 };
}

/** Where choosing an item leads: the option dialog, the professional dialog or straight into the cart. */
export function routeChoice(item: CatalogItem, flags: CompanyFlags): "options" | "professional" | "add" {
  if (item.menus.length > 0) return "options";
  if (
    item.productType === "services" &&
    item.service !== null &&
    item.service.professionals.length > 0 &&
    !flags.autoAssignProfessional
  ) {
    return "professional";
  }
  return "add";
}

/** The catalogue item a line was made from. */
export function catalogItemIdOf(lineId: string): string {
  const at = lineId.indexOf(LINE_ID_SEPARATOR);
  return at < 0 ? lineId : lineId.slice(0, at);
}

function isLineOf(line: CartItem, itemId: string): boolean {
  return line.id === itemId || line.id.startsWith(itemId + LINE_ID_SEPARATOR);
}

/** Units of a catalogue item in the cart: its plain line and its configured and booked lines. */
export function lineQuantity(cart: Cart, itemId: string): number {
  return cart.items.reduce((sum, line) => (isLineOf(line, itemId) ? sum + line.quantity : sum), 0);
}

export function productQuantity(cart: Cart, productId: string): number {
  return cart.items.reduce((sum, line) => (line.productId === productId ? sum + line.quantity : sum), 0);
}

export function totalQuantity(cart: Cart): number {
  return cart.items.reduce((sum, line) => sum + line.quantity, 0);
}

function limitsStock(line: CartItem, allowNegativeStock: boolean): line is CartItem & { stockQuantity: number } {
  return !allowNegativeStock && line.followStock && line.stockQuantity !== null;
}

/**
 * Adds one unit of the line, or the line itself first in the list. Stock is the variant's: the
 * units already held are counted over every line made from the same catalogue item, so
 * configured or booked lines cannot sell past it either.
 */
export function addLine(cart: Cart, line: CartItem, allowNegativeStock: boolean): { cart: Cart; refused: boolean } {
  if (limitsStock(line, allowNegativeStock) && lineQuantity(cart, catalogItemIdOf(line.id)) >= line.stockQuantity) {
    return { cart, refused: true };
  }
  const existing = cart.items.some((l) => l.id === line.id);
  const items = existing
    ? cart.items.map((l) => (l.id === line.id ? { ...l, quantity: l.quantity + 1 } : l))
    : [{ ...line }, ...cart.items];
  return { cart: { ...cart, items }, refused: false };
}

/**
 * Adds `units` units of the line, one at a time under the rule of `addLine`: as many as the
 * stock allows. `capped` when fewer than asked were added (none at all when `added` is 0).
 */
export function addUnits(
  cart: Cart,
  line: CartItem,
  units: number,
  allowNegativeStock: boolean,
): { cart: Cart; added: number; capped: boolean } {
  let next = cart;
  let added = 0;
  while (added < units) {
    const result = addLine(next, line, allowNegativeStock);
    if (result.refused) break;
    next = result.cart;
    added += 1;
  }
  return { cart: next, added, capped: added < units };
}

/**
 * One more or one less of a line; a line reaching 0 is removed. Quantities stop at the stock
 * left for this line; "+" never lowers a line that already holds more than a later sync left in stock.
 */
export function changeQuantity(
  cart: Cart,
  lineId: string,
  delta: 1 | -1,
  allowNegativeStock: boolean,
): { cart: Cart; capped: boolean } {
  const line = cart.items.find((l) => l.id === lineId);
  if (!line) return { cart, capped: false };
  let quantity = line.quantity + delta;
  let capped = false;
  if (limitsStock(line, allowNegativeStock)) {
    const heldElsewhere = lineQuantity(cart, catalogItemIdOf(line.id)) - line.quantity;
    const limit = line.stockQuantity - heldElsewhere;
    if (quantity > limit) {
      capped = true;
      quantity = delta > 0 ? line.quantity : Math.max(limit, 0);
    }
  }
  const items =
    quantity <= 0
      ? cart.items.filter((l) => l.id !== lineId)
      : cart.items.map((l) => (l.id === lineId ? { ...l, quantity } : l));
  return { cart: { ...cart, items }, capped };
}

/**
 * The most units one typed quantity may set. A code scanned into the quantity field by mistake
 * (8 to 13 digits) is refused rather than sold by the billion.
 */
export const MAX_TYPED_QUANTITY = 9999;
export const TYPED_QUANTITY_INVALID_MESSAGE = `Quantité non valide : saisissez un nombre entier de 0 à ${formatCount(MAX_TYPED_QUANTITY)}.`;

/**
 * The quantity a cashier typed: a whole number from 0 to MAX_TYPED_QUANTITY, blanks and digit
 * groups allowed ("1 000"); null for anything else (empty, a sign, a decimal, letters).
 */
export function parseQuantity(text: string): number | null {
  // \s covers the no-break spaces French digit groups are written with.
  const digits = text.replace(/\s/g, "");
  if (!/^\d{1,6}$/.test(digits)) return null;
  const quantity = Number(digits);
  return quantity <= MAX_TYPED_QUANTITY ? quantity : null;
}

/**
 * Sets a line's quantity to what was typed; 0 removes the line. More than the stock left for the
 * line sets that stock and reports it capped; a stock that leaves the line nothing keeps it as
 * it is, as "+" does.
 */
export function setQuantity(
  cart: Cart,
  lineId: string,
  typed: number,
  allowNegativeStock: boolean,
): { cart: Cart; capped: boolean } {
  const line = cart.items.find((l) => l.id === lineId);
  if (!line || !Number.isInteger(typed) || typed < 0) return { cart, capped: false };
  let quantity = typed;
  let capped = false;
  if (limitsStock(line, allowNegativeStock)) {
    const limit = line.stockQuantity - (lineQuantity(cart, catalogItemIdOf(line.id)) - line.quantity);
    if (quantity > limit) {
      capped = true;
      quantity = limit >= 1 ? limit : line.quantity;
    }
  }
  if (quantity === line.quantity) return { cart, capped };
  const items =
    quantity === 0
      ? cart.items.filter((l) => l.id !== lineId)
      : cart.items.map((l) => (l.id === lineId ? { ...l, quantity } : l));
  return { cart: { ...cart, items }, capped };
}

export function quantityButtonLabels(line: CartItem): { minus: string; plus: string; quantity: string } {
  return {
    minus: line.quantity === 1 ? `Supprimer ${line.title}` : `Diminuer ${line.title}`,
    plus: `Augmenter ${line.title}`,
    quantity: `Quantité de ${line.title}`,
  };
}
