// What the opening and closing dialogs do, without React: they degrade rather than fail when a
// list cannot be had, and turn every outcome into the message bar's text.
import {
  APPROVAL_MESSAGE,
  asSentence,
  CLOSE_FAILED_MESSAGE,
  CLOSED_MESSAGE,
  closingBody,
  closingFigures,
  countedTotal,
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
  fetchOpenSession,
  fetchDifferenceReasons,
  openCashSession,
  type AdminRequest,
} from "./requests";
import { CASH_RECORD_FAILED, recordCashEvent, type CashJournal } from "./cashRecord";

const REQUEST_FAILED = "La demande à la plateforme a échoué.";

export type Outcome<T = object> = ({ ok: true } & T & { message: string }) | { ok: false; message: string };

/** The denominations to count with; when the request failed, none and why (`failure`). */
export interface DenominationList {
  list: Denomination[];
  failure: string | null;
}

/** The shop currency's denominations; none without a currency code, none and the reason on a failure. */
export async function denominationsFor(currencyCode: string | null | undefined, request?: AdminRequest): Promise<DenominationList> {
  if (!currencyCode) return { list: [], failure: null };
  try {
    return { list: await fetchDenominations(currencyCode, request), failure: null };
  } catch (e) {
    return { list: [], failure: asSentence(failureText(e, REQUEST_FAILED)) };
  }
}

/**
 * The closing's expected balance, asked again when the dialog opens: the panel's may predate
 * sales. "failed" carries why; "gone" means the platform no longer has the session open.
 */
export type ExpectedCheck =
  | { state: "checking" }
  | { state: "fresh"; expected: number | null }
  | { state: "failed"; failure: string }
  | { state: "gone" };

export async function checkExpected(sessionId: string, request?: AdminRequest): Promise<ExpectedCheck> {
  try {
    const session = await fetchOpenSession(sessionId, request);
    return session ? { state: "fresh", expected: session.balance_expected ?? null } : { state: "gone" };
  } catch (e) {
    return { state: "failed", failure: asSentence(failureText(e, REQUEST_FAILED)) };
  }
}

/**
 * The balance the count is compared with: only a fresh one. Without it no difference is shown and
 * no reason asked; the platform computes the difference itself when the closing reaches it.
 */
export function comparedExpected(check: ExpectedCheck): number | null {
  return check.state === "fresh" ? check.expected : null;
}

/** The closing may be sent once the check answered, unless the session is gone. */
export function closingAllowed(check: ExpectedCheck): boolean {
  return check.state === "fresh" || check.state === "failed";
}

/** The server's difference reasons; none when the request fails. */
export async function differenceReasons(request?: AdminRequest): Promise<DifferenceReasons> {
  try {
    return await fetchDifferenceReasons(request);
  } catch {
    return {};
  }
}

const withRecord = (message: string, recorded: boolean) => (recorded ? message : `${message} ${CASH_RECORD_FAILED}`);

/** Opens a session on the platform; once it accepted, the opening goes to `journal` when given. */
export async function submitOpening(
  input: OpeningInput,
  request?: AdminRequest,
  journal?: CashJournal,
): Promise<Outcome<{ session: CashSession | null }>> {
  let session: CashSession | null;
  try {
    session = await openCashSession(openingBody(input), request);
  } catch (e) {
    return { ok: false, message: failureText(e, OPEN_FAILED_MESSAGE) };
  }
  const amount = countedTotal(input.denominations, input.counts);
  const recorded = journal ? await recordCashEvent(journal, "cash_opened", { sessionId: session?.id ?? null, amount }) : true;
  return { ok: true, session, message: withRecord(OPENED_MESSAGE, recorded) };
}

/** Closes a session on the platform; once it accepted, the closing goes to `journal` when given. */
export async function submitClosing(sessionId: string, input: ClosingInput, request?: AdminRequest, journal?: CashJournal): Promise<Outcome> {
  let requiresApproval: boolean;
  try {
    ({ requiresApproval } = await closeCashSession(sessionId, closingBody(input), request));
  } catch (e) {
    return { ok: false, message: failureText(e, CLOSE_FAILED_MESSAGE) };
  }
  const event = { sessionId, amount: closingFigures(input).counted, expected: input.expected };
  const recorded = journal ? await recordCashEvent(journal, "cash_closed", event) : true;
  return { ok: true, message: withRecord(requiresApproval ? APPROVAL_MESSAGE : CLOSED_MESSAGE, recorded) };
}

/** The field a counting dialog's focus starts on, by its test id (the account: the chosen one). */
export type FirstField = "pos-cash-count" | "pos-cash-amount" | "pos-cash-account";

/**
 * Where the focus starts once the denominations are known (null while they are asked): the first
 * count; without denominations the closing's amount field, or the opening's chosen account, since
 * it has nothing to count; null when the dialog has none of these.
 */
export function firstField(dialog: "open" | "close", denominations: DenominationList | null, accountChosen = false): FirstField | null {
  if (denominations === null) return null;
  if (denominations.list.length > 0) return "pos-cash-count";
  if (dialog === "close") return "pos-cash-amount";
  return accountChosen ? "pos-cash-account" : null;
}

