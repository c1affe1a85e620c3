// Cash sessions live on the platform, not in the till's database: their journal record is written
// in a batch of its own once the platform accepted the opening or the closing, with its session id.
import type { Database } from "../../bridge/database";
import { errorText } from "../../bridge/errors";
import { sendToHostLog } from "../../lib/hostLog";
import { journalStatement } from "../journal/journalStatement";

/** Where and by whom the till's cash events are recorded. */
export interface CashJournal {
  db: Database;
  companyId: string;
  deviceCode: string;
  userId: string | null;
  userName: string | null;
  now?: () => number;
}

export interface CashEvent {
  sessionId: string | null;
  /** The opening float, or the amount counted at closing. */
  amount: number;
  /** The balance the platform expected at closing; null when it gave none. */
  expected?: number | null;
}

export const CASH_RECORD_FAILED = "Elle n'a pas pu être inscrite au journal des ventes.";

/**
 * Appends the record; resolves false when it could not be written (the platform's session stands
 * either way: the failure is logged and told, never hidden).
 */
export async function recordCashEvent(journal: CashJournal, kind: "cash_opened" | "cash_closed", event: CashEvent): Promise<boolean> {
  const at = (journal.now ?? Date.now)();
  const body: Record<string, unknown> = {
    session_id: event.sessionId,
    at,
    by: journal.userId,
    by_name: journal.userName,
    amount: event.amount,
  };
  if (kind === "cash_closed") body.expected = event.expected ?? null;
  try {
    await journal.db.executeBatch([journalStatement({ companyId: journal.companyId, deviceCode: journal.deviceCode, kind, recordedAt: at, body })]);
    return true;
  } catch (e) {
    await sendToHostLog(5, `[journal] ${kind} of session ${event.sessionId ?? "?"} not recorded: ${errorText(e)}`);
    return false;
  }
}
