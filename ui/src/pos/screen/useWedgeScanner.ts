import { useEffect, useRef } from "react";
import { continuesCode, isScannerIgnoredTarget, SCANNER_KEY_GAP_MS, WedgeScanner } from "../catalogue/scanner";
import { typedOnScreen } from "./tillKeys";

/**
 * Delivers the codes typed by a keyboard-wedge scanner while `enabled`. Listens on the window in
 * the capture phase, so a scanned Enter is stopped before any other handler acts on it.
 *
 * Characters a person types outside fields are no scan: once the scanner's gap has passed
 * without a further key they go to `onTyped` (the screen moves them into its search field).
 * `onTyped` returns how to take them back: when the timer ran late (a busy page) and the next key
 * was in fact pressed within the gap, wherever the focus has gone, the characters and that key are
 * one code after all.
 */
export function useWedgeScanner(
  onCode: (code: string) => void,
  enabled: boolean,
  onTyped?: (text: string) => (() => void) | void,
): void {
  const latest = useRef({ onCode, onTyped });
  useEffect(() => {
    latest.current = { onCode, onTyped };
  });

  useEffect(() => {
    if (!enabled) return;
    const scanner = new WedgeScanner();
    let timer: ReturnType<typeof setTimeout> | null = null;
    // What the timer last handed over, until a key shows whether it was too early.
    let handedOver: { typed: string; lastKeyAt: number; takeBack: () => void } | null = null;
    const handOver = (typed: string | null, lastKeyAt = scanner.lastKeyTime()) => {
      // The focus may have gone into a field or a dialog meanwhile: the characters were not for it.
      if (typed === null || isScannerIgnoredTarget(document.activeElement)) return null;
      const takeBack = latest.current.onTyped?.(typed);
      return takeBack ? { typed, lastKeyAt, takeBack } : null;
    };
    const onKeyDown = (event: KeyboardEvent) => {
      // The event's own time: keys queued behind a long render keep the gaps they were typed with.
      const at = event.timeStamp > 0 ? event.timeStamp : performance.now();
      const early = handedOver;
      handedOver = null;
      const resumed = early !== null && at - early.lastKeyAt <= SCANNER_KEY_GAP_MS && continuesCode(event);
      if (early !== null && resumed) {
        // Handed over too early: the field gets its text back, the scanner its characters.
        early.takeBack();
        scanner.resume(early.typed, early.lastKeyAt);
      } else if (isScannerIgnoredTarget(event.target)) {
        return;
      }
      if (timer !== null) clearTimeout(timer);
      timer = null;
      // Typing went on after the gap, before the timer ran: this key follows the same person.
      const before = typedOnScreen(scanner.release(at));
      const { code, consume } = scanner.handleKey(event, at);
      if (consume || resumed) {
        // A resumed key landed in the field the characters went to: it is the scanner's, not the field's.
        event.preventDefault();
        event.stopImmediatePropagation();
      }
      if (code !== null) latest.current.onCode(code);
      if (before !== null && latest.current.onTyped) {
        const rest = scanner.release(Number.POSITIVE_INFINITY);
        // This key travels with the others, not on its own into the field that takes the focus.
        if (rest !== "") event.preventDefault();
        handOver(typedOnScreen(before + rest));
        return;
      }
      if (latest.current.onTyped) {
        timer = setTimeout(() => {
          timer = null;
          const lastKeyAt = scanner.lastKeyTime();
          handedOver = handOver(typedOnScreen(scanner.release(performance.now())), lastKeyAt);
        }, SCANNER_KEY_GAP_MS + 1);
      }
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => {
      if (timer !== null) clearTimeout(timer);
      window.removeEventListener("keydown", onKeyDown, true);
    };
  }, [enabled]);
}
