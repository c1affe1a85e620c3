// The report dialog's check of the till's journal: the whole chain, read by the host.
import { verifyJournal, type JournalCheck } from "../journal/journalCommands";

export type { JournalCheck };

export function checkTillJournal(companyId: string, deviceCode: string): Promise<JournalCheck> {
  return verifyJournal(companyId, deviceCode, true);
}
