#pragma once
// Reading the journal's tables with plain SQLite: statements that finalize themselves, the
// stored record, one read transaction. For the journal's own sources; the calling thread alone
// uses `db` meanwhile.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "base/result.hpp"
#include "journal/chain_check.hpp"

namespace vorena::journal::detail {

inline constexpr const char* kUnreadable = "Le journal des ventes ne peut pas être lu : ";

struct Statement {
  sqlite3_stmt* st = nullptr;
  ~Statement() { sqlite3_finalize(st); }
};

inline Error readFailure(sqlite3* db) {
  switch (sqlite3_errcode(db)) {
    case SQLITE_NOTADB: return Error{ErrorCode::Failed, kUnreadable + std::string("le fichier n'est pas une base de données.")};
    case SQLITE_CORRUPT: return Error{ErrorCode::Failed, kUnreadable + std::string("le fichier est endommagé.")};
    default: return Error{ErrorCode::Failed, kUnreadable + std::string(sqlite3_errmsg(db))};
  }
}

// Prepares `sql` with `texts` bound to ?1, ?2… and `integers` after them.
inline Result<std::unique_ptr<Statement>> prepare(sqlite3* db, const char* sql, const std::vector<std::string>& texts,
                                           const std::vector<std::int64_t>& integers = {}) {
  auto s = std::make_unique<Statement>();
  if (sqlite3_prepare_v2(db, sql, -1, &s->st, nullptr) != SQLITE_OK) return readFailure(db);
  int i = 1;
  for (const auto& t : texts) sqlite3_bind_text(s->st, i++, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
  for (auto n : integers) sqlite3_bind_int64(s->st, i++, n);
  return s;
}

inline std::string text(sqlite3_stmt* st, int i) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st, i))) : std::string();
}

inline bool tableExists(sqlite3* db, const char* name) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", -1, &st, nullptr) != SQLITE_OK)
    return false;
  sqlite3_bind_text(st, 1, name, -1, SQLITE_STATIC);
  const bool found = sqlite3_step(st) == SQLITE_ROW;
  sqlite3_finalize(st);
  return found;
}

// A row as a record; false when its columns are not of the stored kinds.
inline bool readRecord(sqlite3_stmt* st, Record& r) {
  if (sqlite3_column_type(st, 0) != SQLITE_INTEGER || sqlite3_column_type(st, 1) != SQLITE_INTEGER) return false;
  for (int i = 2; i < 6; ++i)
    if (sqlite3_column_type(st, i) != SQLITE_TEXT) return false;
  r.seq = sqlite3_column_int64(st, 0);
  r.recordedAt = sqlite3_column_int64(st, 1);
  r.kind = text(st, 2);
  r.body = text(st, 3);
  r.prevHash = text(st, 4);
  r.hash = text(st, 5);
  return true;
}

inline constexpr const char* kRecords =
    "SELECT seq, recorded_at, kind, body, prev_hash, hash FROM fiscal_journal WHERE company_id = ?1 AND device_code = ?2";

// Ends the read transaction whatever happens.
struct ReadTransaction {
  sqlite3* db;
  bool open;
  explicit ReadTransaction(sqlite3* d) : db(d), open(sqlite3_exec(d, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK) {}
  ~ReadTransaction() {
    if (open) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
};

}  // namespace vorena::journal::detail
