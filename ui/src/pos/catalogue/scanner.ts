// Keyboard-wedge scanners type the code, then Enter, faster than anyone types. Keys further apart
// than SCANNER_KEY_GAP_MS start a new code, so hand typing never builds one up.

export const SCANNER_KEY_GAP_MS = 80;
export const SCANNER_MIN_LENGTH = 4;

export interface ScannerKey {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
}

export interface ScannerResult {
  /** The scanned code, when this key ended one. */
  code: string | null;
  /** Whether the key press belongs to the scanner and must not reach the screen. */
  consume: boolean;
}

export class WedgeScanner {
  private buffer = "";
  private lastKeyAt = Number.NEGATIVE_INFINITY;

  /** Examines one key press at time `now` (milliseconds). */
  handleKey(key: ScannerKey, now: number): ScannerResult {
    if (now - this.lastKeyAt > SCANNER_KEY_GAP_MS) this.buffer = "";
    this.lastKeyAt = now;
    if (key.key === "Enter") {
      const code = this.buffer.trim();
      this.buffer = "";
      // A short entry is a person pressing Enter: it goes on to the screen.
      return code.length >= SCANNER_MIN_LENGTH ? { code, consume: true } : { code: null, consume: false };
    }
    // Named keys ("Shift", "ArrowUp") are longer than one character.
    if (!key.ctrlKey && !key.metaKey && Array.from(key.key).length === 1) this.buffer += key.key;
    return { code: null, consume: false };
  }
}

/** The nearest contenteditable attribute decides, as in the browser ("false" switches it off). */
function isEditable(element: Element): boolean {
  if ((element as HTMLElement).isContentEditable === true) return true;
  const host = element.closest("[contenteditable]");
  if (host === null) return false;
  const value = (host.getAttribute("contenteditable") ?? "").toLowerCase();
  return value === "" || value === "true" || value === "plaintext-only";
}

/** Key presses meant for a field or a dialog are not the scanner's. */
export function isScannerIgnoredTarget(target: EventTarget | null): boolean {
  // Duck-typed: the window and the document are targets too, and they are not elements.
  const element = target as Element | null;
  if (element === null || typeof element.closest !== "function" || typeof element.tagName !== "string") return false;
  const tag = element.tagName.toUpperCase();
  if (tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT") return true;
  if (isEditable(element)) return true;
  return element.closest('dialog, [role="dialog"], [role="alertdialog"]') !== null;
}
