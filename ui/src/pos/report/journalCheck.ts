// The report dialog's « Vérifier le journal »: the whole chain, through the till's one watcher, so
// that the lasting alert follows the answer and a check that holds is itself recorded. The watcher
// watches the signed-in company on this till, which is the dialog's.
import { checkJournal } from "../journal/journalHealth";
import type { JournalCheck } from "../journal/journalCommands";

export type { JournalCheck };

export async function checkTillJournal(): Promise<JournalCheck> {
  const result = await checkJournal(true);
  // The watcher has logged why; the dialog says the check could not be made.
  if (result === null) throw new Error("the journal check did not run");
  return result;
}
