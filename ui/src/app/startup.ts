import { getVersion, logMessage, setWindowTitle } from "../bridge";

export const PRODUCT_NAME = "Vorena Desktop";
/** The host's benchmarks wait for this exact trace record. */
export const FIRST_RENDER_MESSAGE = "ui: first render";

let version: Promise<string> | null = null;
let announced = false;

/** The host's version, asked once per page; later callers share the same request. */
export function appVersion(): Promise<string> {
  return (version ??= getVersion());
}

export function windowTitle(version: string): string {
  return version ? `${PRODUCT_NAME} ${version}` : PRODUCT_NAME;
}

/**
 * Once per page: sends the first-render trace record and sets the window title.
 * Never rejects; a failed version counts as empty, failed host calls are ignored.
 */
export async function announceFirstRender(): Promise<void> {
  if (announced) return;
  announced = true;
  await Promise.allSettled([
    logMessage(1, FIRST_RENDER_MESSAGE),
    appVersion()
      .catch(() => "")
      .then((v) => setWindowTitle(windowTitle(v))),
  ]);
}
