/**
 * Whether Enter pressed with this focus may open checkout: never from a field, a button, a
 * link, an editable element or anything inside a dialog.
 */
export function isCheckoutKeyTarget(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return true;
  if (target.closest('[role="dialog"], dialog')) return false;
  if (target.closest("input, textarea, select, button, a[href], [contenteditable]:not([contenteditable='false'])")) return false;
  return !(target instanceof HTMLElement && target.isContentEditable);
}
