declare global {
  interface Window {
    /** "asset://localhost/<this launch's key>/": injected by the host into the application's top frame only. */
    readonly __VORENA_ASSET_BASE__?: string;
  }
}

/** Outside the webview (Node, a plain browser) there is no key: the bare scheme's root. */
const KEYLESS_BASE = "asset://localhost/";

/** Address under which the webview reads a local file through the host's asset scheme. */
export function assetUrl(localPath: string): string {
  const base = (globalThis as { window?: Window }).window?.__VORENA_ASSET_BASE__ ?? KEYLESS_BASE;
  // The whole absolute path is one component: its slashes are encoded too.
  return base + encodeURIComponent(localPath);
}
