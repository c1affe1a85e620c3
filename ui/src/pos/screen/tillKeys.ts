// What the till's keys do, and where the focus goes, decided without the DOM: the screen only
// reads where the focus is, asks here, and carries the answer out.

/**
 * Where a key press comes from: the screen itself (its container, the page, plain text), a
 * catalogue tile, the search field, another field, another control (button, link), or anything
 * inside a dialog.
 */
export type FocusPlace = "screen" | "tile" | "search" | "field" | "control" | "dialog";

export type TillAction =
  /** F1: focus the search field and select its text. */
  | "focusSearch"
  /** F2: products view or variants view. */
  | "toggleView"
  | "fullscreen"
  | "checkout"
  /** Focus back on the screen itself, where the wedge scanner hears the next code. */
  | "home"
  /** Consumed, nothing done (Enter on a tile never adds it again). */
  | "swallow";

export interface TillKeyContext {
  place: FocusPlace;
  /** The cart has lines and a shop, and checkout can be opened. */
  checkoutReady: boolean;
  /** A checkout or new-customer dialog is open. */
  blocked: boolean;
  /** Another handler already acted on the key (a dialog's Escape, the scanner's Enter). */
  handled: boolean;
}

export const CHECKOUT_KEY = "F12";

/** The action of one key press on the till screen, or null when the key is left to the page. */
export function tillKeyAction(key: string, { place, checkoutReady, blocked, handled }: TillKeyContext): TillAction | null {
  if (handled) return null;
  if (key === "F11") return "fullscreen";
  if (place === "dialog" || blocked) return null;
  switch (key) {
    case "F1":
      return "focusSearch";
    case "F2":
      return "toggleView";
    case CHECKOUT_KEY:
      return checkoutReady ? "checkout" : "swallow";
    case "Enter":
      if (place === "screen") return checkoutReady ? "checkout" : null;
      if (place === "tile") return checkoutReady ? "checkout" : "swallow";
      return null;
    case "Escape":
      return place === "tile" || place === "search" || place === "control" ? "home" : null;
    default:
      return null;
  }
}

// At most four digits: a quantity, not the start of a code.
const QUANTITY_PREFIX = /^\s*(\d{1,4})\s*[*×]\s*$/;

/** "24*" typed before a scan or a tile: the quantity the next item is added with. */
export function quantityPrefix(text: string): number | null {
  const match = QUANTITY_PREFIX.exec(text);
  if (!match) return null;
  const quantity = Number(match[1]);
  return quantity >= 1 ? quantity : null;
}

export type SearchInput = { kind: "quantity"; quantity: number } | { kind: "search"; text: string };

/**
 * Text typed into the search field, or typed on the screen and moved there: a quantity prefix
 * is taken for the next item (the field empties), anything else is searched.
 */
export function searchInput(text: string): SearchInput {
  const quantity = quantityPrefix(text);
  return quantity === null ? { kind: "search", text } : { kind: "quantity", quantity };
}

/**
 * Characters a person typed on the screen, once the scanner let them go: they start a new search
 * (leading spaces dropped, as a space on a tile presses it). Nothing when only spaces remain.
 */
export function typedOnScreen(text: string): string | null {
  const typed = text.trimStart();
  return typed === "" ? null : typed;
}

/** The code Enter in the search field tries as a barcode: the whole trimmed text, when any. */
export function searchEnterCode(text: string): string | null {
  const code = text.trim();
  return code === "" ? null : code;
}
