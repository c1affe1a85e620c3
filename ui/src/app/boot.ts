import { errorText } from "../bridge";
import * as log from "./log";

export const MOUNT_CHECK_MS = 3000;
export const MOUNTED_OK = "boot: UI mounted OK";
export const BLANK_SCREEN = "boot: root still empty after 3s (blank screen)";

export interface BootLog {
  error(message: string): unknown;
  info(message: string): unknown;
}

/** Reports script errors and unhandled rejections to the host log. */
export function registerErrorListeners(target: Window, sink: BootLog = log): void {
  target.addEventListener("error", (event: ErrorEvent) => {
    void sink.error(`uncaught error: ${event.message} @ ${event.filename}:${event.lineno}:${event.colno}`);
  });
  target.addEventListener("unhandledrejection", (event: PromiseRejectionEvent) => {
    void sink.error(`unhandled rejection: ${errorText(event.reason)}`);
  });
}

/** A page that throws during its first render leaves the root empty: say so in the host log. */
export function scheduleMountCheck(root: HTMLElement, sink: BootLog = log, delay = MOUNT_CHECK_MS): void {
  setTimeout(() => {
    if (root.firstElementChild) void sink.info(MOUNTED_OK);
    else void sink.error(BLANK_SCREEN);
  }, delay);
}

/** The page's start: listeners first, so that a failing render is reported, then the render, then the check. */
export function boot(render: (root: HTMLElement) => void, target: Window = window, sink: BootLog = log): void {
  registerErrorListeners(target, sink);
  const root = target.document.getElementById("root");
  if (!root) throw new Error("boot: #root missing from index.html");
  try {
    render(root);
  } finally {
    scheduleMountCheck(root, sink);
  }
}
