// A fiscal event of this till as the statement that appends it to the journal, to hand to the
// very batch that stores the event: the record and what it records are written together or not
// at all. The number and the link to the previous record are taken inside the insert, and the
// hash by the host's journal_hash(), so no read before the transaction can go stale.
import type { BatchStatement } from "../../bridge/database";
import { canonicalJson } from "./canonicalJson";

/** Every kind of record the journal holds. */
export type JournalKind =
  | "sale"
  | "payment"
  | "reprint"
  | "x_printed"
  | "z_closing"
  | "month_closing"
  | "year_closing"
  | "cash_opened"
  | "cash_closed"
  | "archive_exported"
  | "journal_verified";

export interface JournalEvent {
  companyId: string;
  deviceCode: string;
  kind: JournalKind;
  /** Unix ms. */
  recordedAt: number;
  /** The event's own fields; stored as canonical JSON. */
  body: Record<string, unknown>;
}

export const GENESIS_HASH = "0".repeat(64);

const APPEND =
  "INSERT INTO fiscal_journal (company_id, device_code, seq, recorded_at, kind, body, prev_hash, hash) " +
  "SELECT ?1, ?2, last.seq, ?3, ?4, ?5, last.hash, journal_hash(last.seq, last.hash, ?1, ?2, ?3, ?4, ?5) FROM (" +
  "SELECT COALESCE(MAX(seq), 0) + 1 AS seq, " +
  `COALESCE((SELECT hash FROM fiscal_journal WHERE company_id = ?1 AND device_code = ?2 ORDER BY seq DESC LIMIT 1), '${GENESIS_HASH}') AS hash ` +
  "FROM fiscal_journal WHERE company_id = ?1 AND device_code = ?2) AS last";

export function journalStatement(event: JournalEvent): BatchStatement {
  return {
    query: APPEND,
    values: [event.companyId, event.deviceCode, event.recordedAt, event.kind, canonicalJson(event.body)],
  };
}
