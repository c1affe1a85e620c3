import type { FetchLike } from "../lib/fetch";

export interface SentRequest {
  url: string;
  method?: string;
  headers: Record<string, string>;
  /** A JSON text body parsed, anything else as given. */
  body?: unknown;
}

/** The real fetch (or `inner`), with each request kept in `sent` for inspection. */
export function recordingFetch(sent: SentRequest[], inner: FetchLike = (i, init) => fetch(i, init)): FetchLike {
  return (input, init) => {
    sent.push({
      url: input,
      method: init?.method,
      headers: { ...(init?.headers as Record<string, string>) },
      body: typeof init?.body === "string" ? JSON.parse(init.body) : init?.body,
    });
    return inner(input, init);
  };
}
