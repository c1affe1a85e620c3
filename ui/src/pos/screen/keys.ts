import { isEditable } from "../catalogue/scanner";
import type { FocusPlace } from "./tillKeys";

const FIELD = "input, textarea, select";
const CONTROL = "button, a[href], [role='button'], [role='option'], [role='tab']";

/** Where a key press on the till comes from (see `FocusPlace`). */
export function focusPlace(target: EventTarget | null): FocusPlace {
  // Duck-typed: the window and the document are targets too, and they are not elements.
  const element = target as Element | null;
  if (element === null || typeof element.closest !== "function" || typeof element.tagName !== "string") return "screen";
  if (element.closest('dialog, [role="dialog"], [role="alertdialog"]')) return "dialog";
  if (element.closest('[data-testid="pos-search"]')) return "search";
  if (element.closest(FIELD) || isEditable(element)) return "field";
  if (element.closest("[data-tile]")) return "tile";
  if (element.closest(CONTROL)) return "control";
  return "screen";
}
