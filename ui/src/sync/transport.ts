import { errorText } from "../bridge/errors";
import type { FetchLike } from "../lib/fetch";
import { SyncHttpError, SyncUnauthorizedError, SyncUnreachableError } from "./errors";
import type { OutboxOperation, PullResponse, PushResponse } from "./types";

export type { FetchLike };

/**
 * A request, its answer included, that takes longer is given up and counted as unreachable:
 * a platform that never answers must not hold the sync (and every sale queued behind it) forever.
 */
export const SYNC_REQUEST_TIMEOUT_MS = 30_000;

/** Where the sync endpoints live under the API base address. */
export function syncBaseUrl(apiUrl: string): string {
  return apiUrl.replace(/\/+$/, "") + "/oauth/connect/sync";
}

export interface SyncTransportOptions {
  /** API base address + "/oauth/connect/sync" (see `syncBaseUrl`). */
  baseUrl: string;
  /** Read before every request; nothing means there is no session to sync with. */
  getToken: () => Promise<string | null | undefined> | string | null | undefined;
  /** Read before every request; the header is left out while none is known. */
  getCompanyId: () => string | null | undefined;
  deviceId: string;
  fetch?: FetchLike;
  /** See SYNC_REQUEST_TIMEOUT_MS. */
  timeoutMs?: number;
}

export interface PushBody {
  operations: OutboxOperation[];
}

/** The two sync endpoints. Failures are SyncUnreachableError, SyncUnauthorizedError or SyncHttpError. */
export class SyncTransport {
  private readonly baseUrl: string;
  private readonly send: FetchLike;

  constructor(private readonly options: SyncTransportOptions) {
    this.baseUrl = options.baseUrl.replace(/\/+$/, "");
    // Looked up per call so that the webview's fetch is always called unbound and current.
    this.send = options.fetch ?? ((input, init) => fetch(input, init));
  }

  /** One page of the change feed; an empty cursor means from the beginning and is not sent. */
  pull(entities: readonly string[], cursor: string | null | undefined, limit: number): Promise<PullResponse> {
    const query = new URLSearchParams();
    query.append("entities", entities.join(","));
    if (cursor) query.append("cursor", cursor);
    query.append("limit", String(limit));
    return this.request<PullResponse>(`${this.baseUrl}/changes?${query.toString()}`, { method: "GET" });
  }

  push(body: PushBody): Promise<PushResponse> {
    return this.request<PushResponse>(`${this.baseUrl}/apply`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
  }

  private async request<T>(url: string, init: { method: string; headers?: Record<string, string>; body?: string }): Promise<T> {
    const token = await this.options.getToken();
    if (!token) throw new SyncUnauthorizedError("No access token available for sync");
    const headers: Record<string, string> = {
      Authorization: `Bearer ${token}`,
      Accept: "application/json",
      "X-Device-Id": this.options.deviceId,
      ...init.headers,
    };
    const companyId = this.options.getCompanyId();
    if (companyId) headers["X-Company"] = companyId;

    const timeoutMs = this.options.timeoutMs ?? SYNC_REQUEST_TIMEOUT_MS;
    const signal = AbortSignal.timeout(timeoutMs);
    const unreachable = (e: unknown) =>
      new SyncUnreachableError(
        "Sync server unreachable: " + (signal.aborted ? `no answer within ${timeoutMs} ms` : errorText(e)),
      );
    let response: Response;
    try {
      response = await this.send(url, { method: init.method, headers, body: init.body, signal });
    } catch (e) {
      throw unreachable(e);
    }

    if (response.status < 200 || response.status > 299) {
      const text = await response.text().catch(() => "");
      const detail = `(${response.status}) at ${url}` + (text ? `: ${text.slice(0, 200)}` : "");
      if (response.status === 401) throw new SyncUnauthorizedError("Sync unauthorized " + detail);
      throw new SyncHttpError("Sync request failed " + detail, response.status);
    }
    let body: string;
    try {
      body = await response.text();
    } catch (e) {
      // An answer cut off half way is no answer: what it carried is unknown.
      throw unreachable(e);
    }
    const parsed: unknown = JSON.parse(body);
    // Every answer of both endpoints is an object; anything else would be read as "no changes".
    if (parsed === null || typeof parsed !== "object" || Array.isArray(parsed)) {
      throw new Error(`Sync response is not a JSON object at ${url}`);
    }
    return parsed as T;
  }
}
