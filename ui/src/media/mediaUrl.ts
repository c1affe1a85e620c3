/** The address product image paths are relative to: the API address ending in exactly one "/". */
export function mediaBaseUrl(apiUrl: string): string {
  return (apiUrl.endsWith("/") ? apiUrl.slice(0, -1) : apiUrl) + "/";
}

/**
 * The address to download a stored image URL from: absolute URLs stay themselves (normalised),
 * "/"-relative ones go to the API's origin, others below the API's path. Throws on text that
 * cannot be resolved.
 */
export function resolveMediaUrl(sourceUrl: string, apiUrl: string): string {
  return new URL(sourceUrl, mediaBaseUrl(apiUrl)).toString();
}
