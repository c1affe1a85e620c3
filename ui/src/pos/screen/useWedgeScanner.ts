import { useEffect, useRef } from "react";
import { isScannerIgnoredTarget, WedgeScanner } from "../catalogue/scanner";

/**
 * Delivers the codes typed by a keyboard-wedge scanner while `enabled`. Listens on the window in
 * the capture phase, so a scanned Enter is stopped before any other handler acts on it.
 */
export function useWedgeScanner(onCode: (code: string) => void, enabled: boolean): void {
  const latest = useRef(onCode);
  useEffect(() => {
    latest.current = onCode;
  });

  useEffect(() => {
    if (!enabled) return;
    const scanner = new WedgeScanner();
    const onKeyDown = (event: KeyboardEvent) => {
      if (isScannerIgnoredTarget(event.target)) return;
      // The event's own time: keys queued behind a long render keep the gaps they were typed with.
      const at = event.timeStamp > 0 ? event.timeStamp : performance.now();
      const { code, consume } = scanner.handleKey(event, at);
      if (consume) {
        event.preventDefault();
        event.stopImmediatePropagation();
      }
      if (code !== null) latest.current(code);
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, [enabled]);
}
