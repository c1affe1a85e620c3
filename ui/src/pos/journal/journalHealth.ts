// Whether this till's journal still holds, for the lasting alert: checked once the database and
// the company are known, and again on demand (the manager's « Vérifier le journal »). Framework-
// free: a state and its listeners. It only reads and reports; nothing here repairs a chain.
import type { Database } from "../../bridge/database";
import { errorText } from "../../bridge/errors";
import { sendToHostLog } from "../../lib/hostLog";
import { verifyJournal, type JournalCheck } from "./journalCommands";
import { journalStatement } from "./journalStatement";

export type JournalHealthState =
  /** Nothing checked yet, or the check is under way with no earlier answer. */
  | { status: "unknown" }
  | { status: "ok"; checked: number; lastSeq: number }
  /** `message` is the host's own line, shown as given. */
  | { status: "altered"; seq: number | null; message: string };

export interface JournalHealthDeps {
  verify?: (companyId: string, deviceCode: string, full: boolean) => Promise<JournalCheck>;
  log?: (level: 5, message: string) => Promise<void>;
  now?: () => number;
}

export interface JournalScope {
  db: Database;
  companyId: string;
  deviceCode: string;
}

export interface JournalHealth {
  getState(): JournalHealthState;
  subscribe(listener: () => void): () => void;
  /** The till and company to watch; a new one forgets what the last one showed, then checks it incrementally. */
  watch(scope: JournalScope): Promise<JournalCheck | null>;
  /**
   * Checks the watched chain; a full check that holds is itself recorded (`journal_verified`).
   * Null when nothing is watched or the host could not check (the state then stays as it was).
   */
  check(full: boolean): Promise<JournalCheck | null>;
}

export const JOURNAL_CHECK_FAILED = "[journal] the check could not run";

export function createJournalHealth(deps: JournalHealthDeps = {}): JournalHealth {
  const verify = deps.verify ?? verifyJournal;
  const log = deps.log ?? sendToHostLog;
  const now = deps.now ?? Date.now;
  const listeners = new Set<() => void>();
  let state: JournalHealthState = { status: "unknown" };
  let scope: JournalScope | null = null;

  const set = (next: JournalHealthState) => {
    state = next;
    for (const listener of [...listeners]) listener();
  };

  async function check(full: boolean): Promise<JournalCheck | null> {
    const watched = scope;
    if (!watched) return null;
    let result: JournalCheck;
    try {
      result = await verify(watched.companyId, watched.deviceCode, full);
    } catch (e) {
      await log(5, `${JOURNAL_CHECK_FAILED}: ${errorText(e)}`);
      return null;
    }
    // Another company or till signed in meanwhile: this answer is not theirs.
    if (scope !== watched) return result;
    if (!result.ok) {
      set({ status: "altered", seq: result.seq, message: result.message });
      await log(5, result.message);
      return result;
    }
    set({ status: "ok", checked: result.checked, lastSeq: result.lastSeq });
    if (full) {
      const body = { checked: result.checked, last_seq: result.lastSeq, ok: true };
      await watched.db.executeBatch([
        journalStatement({ companyId: watched.companyId, deviceCode: watched.deviceCode, kind: "journal_verified", recordedAt: now(), body }),
      ]);
    }
    return result;
  }

  return {
    getState: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    watch(next) {
      const same = scope && scope.companyId === next.companyId && scope.deviceCode === next.deviceCode && scope.db === next.db;
      if (!same) {
        scope = next;
        set({ status: "unknown" });
      }
      return check(false);
    },
    check,
  };
}

/** The application's one watcher, which the alert shows and the closings' button asks. */
export const journalHealth: JournalHealth = createJournalHealth();

/** « Vérifier le journal »: a full check; the alert follows its answer. */
export function checkJournal(full = true): Promise<JournalCheck | null> {
  return journalHealth.check(full);
}
