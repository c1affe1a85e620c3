#pragma once
// The one INSERT that appends a record to the journal, the same the UI's journalStatement sends:
// ?1 company, ?2 till, ?3 recorded_at (ms), ?4 kind, ?5 canonical JSON body. The number, the
// link and the hash are taken inside it, in the transaction that stores the event.
namespace vorena::journal {

inline constexpr const char* kAppendRecord =
    "INSERT INTO fiscal_journal (company_id, device_code, seq, recorded_at, kind, body, prev_hash, hash) "
    "SELECT ?1, ?2, last.seq, ?3, ?4, ?5, last.hash, journal_hash(last.seq, last.hash, ?1, ?2, ?3, ?4, ?5) FROM ("
    "SELECT COALESCE(MAX(seq), 0) + 1 AS seq, "
    "COALESCE((SELECT hash FROM fiscal_journal WHERE company_id = ?1 AND device_code = ?2 ORDER BY seq DESC LIMIT 1), "
    "'0000000000000000000000000000000000000000000000000000000000000000') AS hash "
    "FROM fiscal_journal WHERE company_id = ?1 AND device_code = ?2) AS last";

}  // namespace vorena::journal
