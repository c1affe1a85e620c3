// What the opening and closing dialogs do, without React: they degrade rather than fail when a
// list cannot be had, and turn every outcome into the message bar's text.
import {
  APPROVAL_MESSAGE,
  CLOSE_FAILED_MESSAGE,
  CLOSED_MESSAGE,
  closingBody,
  OPEN_FAILED_MESSAGE,
  OPENED_MESSAGE,
  openingBody,
  type CashSession,
  type ClosingInput,
  type Denomination,
  type DifferenceReasons,
  type OpeningInput,
} from "./cash";
import {
  closeCashSession,
  failureText,
  fetchDenominations,
  fetchDifferenceReasons,
  openCashSession,
  type AdminRequest,
} from "./requests";

export type Outcome<T = object> = ({ ok: true } & T & { message: string }) | { ok: false; message: string };

/** The shop currency's denominations; none without a currency code or when the request fails. */
export async function denominationsFor(currencyCode: string | null | undefined, request?: AdminRequest): Promise<Denomination[]> {
  if (!currencyCode) return [];
  try {
    return await fetchDenominations(currencyCode, request);
  } catch {
    return [];
  }
}

/** The server's difference reasons; none when the request fails. */
export async function differenceReasons(request?: AdminRequest): Promise<DifferenceReasons> {
  try {
    return await fetchDifferenceReasons(request);
  } catch {
    return {};
  }
}

export async function submitOpening(input: OpeningInput, request?: AdminRequest): Promise<Outcome<{ session: CashSession | null }>> {
  try {
    const session = await openCashSession(openingBody(input), request);
    return { ok: true, session, message: OPENED_MESSAGE };
  } catch (e) {
    return { ok: false, message: failureText(e, OPEN_FAILED_MESSAGE) };
  }
}

export async function submitClosing(sessionId: string, input: ClosingInput, request?: AdminRequest): Promise<Outcome> {
  try {
    const { requiresApproval } = await closeCashSession(sessionId, closingBody(input), request);
    return { ok: true, message: requiresApproval ? APPROVAL_MESSAGE : CLOSED_MESSAGE };
  } catch (e) {
    return { ok: false, message: failureText(e, CLOSE_FAILED_MESSAGE) };
  }
}
