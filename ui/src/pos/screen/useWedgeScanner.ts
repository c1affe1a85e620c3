import { useEffect, useRef } from "react";
import { isScannerIgnoredTarget, SCANNER_KEY_GAP_MS, WedgeScanner } from "../catalogue/scanner";
import { typedOnScreen } from "./tillKeys";

/**
 * Delivers the codes typed by a keyboard-wedge scanner while `enabled`. Listens on the window in
 * the capture phase, so a scanned Enter is stopped before any other handler acts on it.
 *
 * Characters a person types outside fields are no scan: once the scanner's gap has passed
 * without a further key they go to `onTyped` (the screen moves them into its search field).
 */
export function useWedgeScanner(onCode: (code: string) => void, enabled: boolean, onTyped?: (text: string) => void): void {
  const latest = useRef({ onCode, onTyped });
  useEffect(() => {
    latest.current = { onCode, onTyped };
  });

  useEffect(() => {
    if (!enabled) return;
    const scanner = new WedgeScanner();
    let timer: ReturnType<typeof setTimeout> | null = null;
    const handOver = (typed: string | null) => {
      // The focus may have gone into a field or a dialog meanwhile: the characters were not for it.
      if (typed !== null && !isScannerIgnoredTarget(document.activeElement)) latest.current.onTyped?.(typed);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (isScannerIgnoredTarget(event.target)) return;
      // The event's own time: keys queued behind a long render keep the gaps they were typed with.
      const at = event.timeStamp > 0 ? event.timeStamp : performance.now();
      if (timer !== null) clearTimeout(timer);
      timer = null;
      // Typing went on after the gap, before the timer ran: this key follows the same person.
      const before = typedOnScreen(scanner.release(at));
      const { code, consume } = scanner.handleKey(event, at);
      if (consume) {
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
          handOver(typedOnScreen(scanner.release(performance.now())));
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
