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
    if (isTypedCharacter(key)) this.buffer += key.key;
    return { code: null, consume: false };
  }

  /**
   * The characters a person typed: what the buffer holds once more than SCANNER_KEY_GAP_MS
   * passed since its last key, as no scan can claim it any more. Taken out of the buffer.
   */
  release(now: number): string {
    if (this.buffer === "" || now - this.lastKeyAt <= SCANNER_KEY_GAP_MS) return "";
    const typed = this.buffer;
    this.buffer = "";
    return typed;
  }

  /** When the last key was pressed (the time handleKey was given). */
  lastKeyTime(): number {
    return this.lastKeyAt;
  }

  /**
   * Takes back characters released too early, with the time of their last key: a key that then
   * turns out to follow them within the gap goes on with them as one code.
   */
  resume(typed: string, lastKeyAt: number): void {
    this.buffer = typed;
    this.lastKeyAt = lastKeyAt;
  }
}

/** A key that carries a code on: one of its characters, or the Enter that ends it. */
export function continuesCode(key: ScannerKey): boolean {
  return key.key === "Enter" || isTypedCharacter(key);
}

// Named keys ("Shift", "ArrowUp") are longer than one character.
function isTypedCharacter(key: ScannerKey): boolean {
  return !key.ctrlKey && !key.metaKey && Array.from(key.key).length === 1;
}

const MODIFIER_KEYS: ReadonlySet<string> = new Set(["Shift", "Control", "Alt", "AltGraph", "Meta", "CapsLock"]);

/** A scanner's burst typed into a text field: the code, and the field's text from before it. */
export interface FieldScan {
  code: string;
  before: string;
}

/**
 * Recognises a scanner typing into a text field by the same rule as the window's scanner: keys
 * at most SCANNER_KEY_GAP_MS apart, at least SCANNER_MIN_LENGTH characters, then Enter. The field
 * can then put its own text back and hand the code on, instead of searching for both.
 */
export class FieldScanWatch {
  private before = "";
  private burst = "";
  private lastKeyAt = Number.NEGATIVE_INFINITY;

  /** One key press at `now`, with `value` the field's text before the key acts. */
  handleKey(key: ScannerKey, value: string, now: number): FieldScan | null {
    if (now - this.lastKeyAt > SCANNER_KEY_GAP_MS) this.startOver(value);
    this.lastKeyAt = now;
    if (key.key === "Enter") {
      const code = this.burst.trim();
      const before = this.before;
      this.startOver(value);
      this.lastKeyAt = Number.NEGATIVE_INFINITY;
      return code.length >= SCANNER_MIN_LENGTH ? { code, before } : null;
    }
    if (isTypedCharacter(key)) this.burst += key.key;
    // An edit by hand (Backspace, arrows, a shortcut) ends any burst.
    else if (!MODIFIER_KEYS.has(key.key)) this.lastKeyAt = Number.NEGATIVE_INFINITY;
    return null;
  }

  private startOver(value: string): void {
    this.before = value;
    this.burst = "";
  }
}

/** The nearest contenteditable attribute decides, as in the browser ("false" switches it off). */
export function isEditable(element: Element): boolean {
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
