/** The webview's `fetch` as the platform clients call it; tests pass one that records or answers. */
export type FetchLike = (input: string, init?: RequestInit) => Promise<Response>;
