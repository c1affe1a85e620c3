import { assetUrl } from "../bridge";

/** The `media_cache` columns that decide whether an image can be shown. */
export interface MediaCacheEntry {
  status: string | null;
  local_path: string | null;
}

/**
 * Where the webview reads a product image: only a 'ready' cached file, through the asset scheme,
 * so the catalogue looks the same online and offline. Null means "show no image".
 */
export function cachedImageAddress(entry: MediaCacheEntry | null | undefined): string | null {
  if (!entry || entry.status !== "ready" || !entry.local_path) return null;
  return assetUrl(entry.local_path);
}
