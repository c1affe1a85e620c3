// The platform's cash register endpoints, live through the admin client: nothing about sessions
// is kept on the device or queued.
import { AdminApiError, adminRequest, type AdminRequestOptions } from "../../admin/client";
import { HostError } from "../../bridge/errors";
import { UNREACHABLE_MESSAGE, type CashSession, type Denomination, type DifferenceReasons } from "./cash";

export type AdminRequest = (path: string, options?: AdminRequestOptions) => Promise<unknown>;

export const ACTIVE_SESSION_PATH = "/admin/cash-register-sessions/active";
export const ENUMS_PATH = "/admin/cash-register-sessions/enums";
export const DENOMINATIONS_PATH = "/admin/cash-denominations";
export const SESSIONS_PATH = "/admin/cash-register-sessions";
export const closePath = (sessionId: string) => `${SESSIONS_PATH}/${encodeURIComponent(sessionId)}/close`;

type Row = Record<string, unknown>;

const isRow = (value: unknown): value is Row => typeof value === "object" && value !== null && !Array.isArray(value);

function numberOrNull(value: unknown): number | null {
  if (value === null || value === undefined || value === "") return null;
  const n = Number(value);
  return Number.isFinite(n) ? n : null;
}

/** A session as the panel reads it; null for anything without an id. */
export function sessionOf(value: unknown): CashSession | null {
  if (!isRow(value) || value.id === null || value.id === undefined) return null;
  const account = isRow(value.treasury_account) ? value.treasury_account : null;
  const label = account?.label;
  return {
    id: String(value.id),
    opened_at: typeof value.opened_at === "string" ? value.opened_at : null,
    treasury_account: account ? { label: typeof label === "string" ? label : null } : null,
    balance_expected: numberOrNull(value.balance_expected),
  };
}

async function fetchOpenSessions(request: AdminRequest): Promise<unknown[]> {
  const body = await request(ACTIVE_SESSION_PATH);
  const data = isRow(body) ? body.data : undefined;
  return Array.isArray(data) ? data : [];
}

/** The company's active session: the first of the list, or null. */
export async function fetchActiveSession(request: AdminRequest = adminRequest): Promise<CashSession | null> {
  const [first] = await fetchOpenSessions(request);
  return first === undefined ? null : sessionOf(first);
}

/** The session `id` as the platform has it now; null once it is no longer open. */
export async function fetchOpenSession(id: string, request: AdminRequest = adminRequest): Promise<CashSession | null> {
  // Another account's drawer opened since may come first: look through them all.
  for (const entry of await fetchOpenSessions(request)) {
    const session = sessionOf(entry);
    if (session?.id === id) return session;
  }
  return null;
}

export async function fetchDifferenceReasons(request: AdminRequest = adminRequest): Promise<DifferenceReasons> {
  const body = await request(ENUMS_PATH);
  const reasons = isRow(body) ? body.difference_reasons : undefined;
  if (!isRow(reasons)) return {};
  return Object.fromEntries(Object.entries(reasons).map(([key, label]) => [key, String(label)]));
}

/** The currency's denominations in the order received; entries without id or value are skipped. */
export async function fetchDenominations(currencyCode: string, request: AdminRequest = adminRequest): Promise<Denomination[]> {
  const body = await request(DENOMINATIONS_PATH, { params: { currency_code: currencyCode.toUpperCase() } });
  const data = isRow(body) ? body.data : undefined;
  if (!Array.isArray(data)) return [];
  return data.flatMap((entry): Denomination[] => {
    if (!isRow(entry) || entry.id === null || entry.id === undefined) return [];
    const value = numberOrNull(entry.value);
    if (value === null) return [];
    const label = typeof entry.label === "string" ? entry.label.trim() : "";
    return [label === "" ? { id: String(entry.id), value } : { id: String(entry.id), value, label }];
  });
}

/** Opens a session; resolves with the session the server made. */
export async function openCashSession(body: Record<string, unknown>, request: AdminRequest = adminRequest): Promise<CashSession | null> {
  const answer = await request(SESSIONS_PATH, { method: "POST", body });
  return isRow(answer) ? sessionOf(answer.session) : null;
}

/** Closes a session; resolves with whether the server holds the closing for approval. */
export async function closeCashSession(
  sessionId: string,
  body: Record<string, unknown>,
  request: AdminRequest = adminRequest,
): Promise<{ requiresApproval: boolean }> {
  const answer = await request(closePath(sessionId), { method: "POST", body });
  return { requiresApproval: isRow(answer) && answer.requires_approval === true };
}

/**
 * What the cashier is told of a failed request: the platform's message, the host's French text
 * when the token could not be had, or that the platform cannot be reached (fetch rejects with a
 * TypeError whose text is the engine's own, never shown).
 */
export function failureText(error: unknown, fallback: string): string {
  if (error instanceof AdminApiError || error instanceof HostError) return error.message || fallback;
  return UNREACHABLE_MESSAGE;
}
