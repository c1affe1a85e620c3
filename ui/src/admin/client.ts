// The one client for the platform's live admin API (customer search, cash register sessions),
// authorised by the embedded token, which is cached and shared by every screen.
import { authStore, getEmbedToken, type AuthState } from "../auth";
import { API_URL } from "../lib/config";
import type { FetchLike } from "../lib/fetch";

/** How long an embedded token is reused before a new one is asked of the host: 3 h. */
export const EMBED_TOKEN_TTL_MS = 10_800_000;
/** A request unanswered after this is given up: the screen says the platform is out of reach. */
export const ADMIN_REQUEST_TIMEOUT_MS = 15_000;

export type { FetchLike };

export type AdminParamValue = string | number | boolean | null | undefined | readonly (string | number | boolean)[];

export interface AdminRequestOptions {
  method?: string;
  /** Absent values are left out; a list goes as one `name[]` entry per element, in order. */
  params?: Record<string, AdminParamValue>;
  /** Sent as JSON text. */
  body?: unknown;
}

export interface EmbedCredentials {
  accessToken: string;
  companyId: string;
}

export interface AdminClientOptions {
  apiUrl: string;
  fetchEmbedToken: () => Promise<EmbedCredentials>;
  fetch?: FetchLike;
  now?: () => number;
  /** See ADMIN_REQUEST_TIMEOUT_MS. */
  timeoutMs?: number;
}

export interface AdminClient {
  /** Resolves with the parsed body; rejects with AdminApiError, or the fetch or token error unchanged. */
  request<T = unknown>(path: string, options?: AdminRequestOptions): Promise<T>;
  /** Forgets the cached token; a token fetch still under way no longer fills the cache. */
  clearToken(): void;
}

/** A non-2xx answer of the admin API. `body` is the parsed body (object, text or null). */
export class AdminApiError extends Error {
  override name = "AdminApiError";

  constructor(
    message: string,
    readonly status: number,
    readonly body: unknown,
  ) {
    super(message);
  }
}

export function createAdminClient(options: AdminClientOptions): AdminClient {
  const base = options.apiUrl.replace(/\/+$/, "") + "/2023-11";
  const send: FetchLike = options.fetch ?? ((input, init) => fetch(input, init));
  const now = options.now ?? Date.now;

  let cached: { credentials: EmbedCredentials; fetchedAt: number } | null = null;
  let inFlight: Promise<EmbedCredentials> | null = null;
  let generation = 0;

  // One host call at a time: everyone arriving meanwhile, forced or not, shares its outcome.
  function credentials(force: boolean): Promise<EmbedCredentials> {
    if (inFlight) return inFlight;
    if (!force && cached && now() - cached.fetchedAt < EMBED_TOKEN_TTL_MS) return Promise.resolve(cached.credentials);
    const startedAt = now();
    const startedIn = generation;
    const call = options.fetchEmbedToken().then((fetched) => {
      if (startedIn === generation) cached = { credentials: fetched, fetchedAt: startedAt };
      return fetched;
    });
    inFlight = call;
    const settle = () => {
      if (inFlight === call) inFlight = null;
    };
    call.then(settle, settle);
    return call;
  }

  function attempt(url: string, method: string, body: unknown, { accessToken, companyId }: EmbedCredentials) {
    const headers: Record<string, string> = {
      Authorization: `Bearer ${accessToken}`,
      Accept: "application/json",
      "X-Company": companyId,
    };
    const hasBody = body !== undefined && body !== null;
    if (hasBody) headers["Content-Type"] = "application/json";
    const signal = AbortSignal.timeout(options.timeoutMs ?? ADMIN_REQUEST_TIMEOUT_MS);
    return send(url, { method, headers, body: hasBody ? JSON.stringify(body) : undefined, signal });
  }

  return {
    async request<T>(path: string, { method = "GET", params, body }: AdminRequestOptions = {}): Promise<T> {
      const url = withQuery(base + path, params);
      let response = await attempt(url, method, body, await credentials(false));
      if (response.status === 401) response = await attempt(url, method, body, await credentials(true));
      const parsed = parseBody(await response.text());
      if (!response.ok) throw new AdminApiError(errorMessage(parsed, response.status), response.status, parsed);
      return parsed as T;
    },
    clearToken() {
      cached = null;
      inFlight = null;
      generation += 1;
    },
  };
}

function withQuery(url: string, params: AdminRequestOptions["params"]): string {
  const query = new URLSearchParams();
  for (const [name, value] of Object.entries(params ?? {})) {
    if (value === undefined || value === null) continue;
    if (Array.isArray(value)) {
      for (const element of value as readonly unknown[]) {
        if (element !== undefined && element !== null) query.append(`${name}[]`, String(element));
      }
    } else {
      query.append(name, String(value));
    }
  }
  const text = query.toString();
  if (!text) return url;
  return url + (url.includes("?") ? "&" : "?") + text;
}

/** JSON when it parses, the raw text when it does not, null when empty. */
function parseBody(text: string): unknown {
  if (text === "") return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return text;
  }
}

function errorMessage(body: unknown, status: number): string {
  if (body !== null && typeof body === "object" && !Array.isArray(body)) {
    const message = (body as { message?: unknown }).message;
    if (message !== undefined && message !== null && message !== "") return String(message);
  }
  return `Requête échouée (${status})`;
}

/** The application's client: the host's embedded token, the configured API. */
export const adminClient: AdminClient = createAdminClient({ apiUrl: API_URL, fetchEmbedToken: getEmbedToken });

export function adminRequest<T = unknown>(path: string, options?: AdminRequestOptions): Promise<T> {
  return adminClient.request<T>(path, options);
}

// A token belongs to the signed-in user's company: another sign-in must not reuse it.
const companyOf = (state: AuthState) => (state.status === "authenticated" ? (state.user?.company?.id ?? null) : null);
authStore.subscribe((state, previous) => {
  if (state.status !== previous.status || companyOf(state) !== companyOf(previous)) adminClient.clearToken();
});
