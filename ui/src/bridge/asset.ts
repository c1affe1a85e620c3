/** Address under which the webview reads a local file through the host's asset scheme. */
export function assetUrl(localPath: string): string {
  // The whole absolute path is one component: its slashes are encoded too.
  return "asset://localhost/" + encodeURIComponent(localPath);
}
