#include "plugins/sql/sqlite_connection.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <thread>
#include <utility>

#include "base/text.hpp"
#include "journal/record_hash.hpp"

namespace vorena::plugins::sql {

namespace {

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

enum class Family { ByStorage, Integer, Real, Text, Blob, Boolean, DateText, Unsupported };

// The declared type decides the family (SQLite's own affinity rules, plus BOOLEAN and the
// date/time names); a column without one (an expression) is converted by its storage class.
Family familyOf(const char* declared) {
  if (!declared || !*declared) return Family::ByStorage;
  std::string t = upper(declared);
  if (t.find("BOOL") != std::string::npos) return Family::Boolean;
  if (t.find("INT") != std::string::npos) return Family::Integer;
  if (t.find("CHAR") != std::string::npos || t.find("CLOB") != std::string::npos ||
      t.find("TEXT") != std::string::npos)
    return Family::Text;
  if (t.find("BLOB") != std::string::npos) return Family::Blob;
  if (t.find("REAL") != std::string::npos || t.find("FLOA") != std::string::npos ||
      t.find("DOUB") != std::string::npos)
    return Family::Real;
  if (t.find("DATE") != std::string::npos || t.find("TIME") != std::string::npos) return Family::DateText;
  if (t.find("NUMERIC") != std::string::npos || t.find("DECIMAL") != std::string::npos) return Family::Integer;
  return Family::Unsupported;
}

Json storageValue(sqlite3_stmt* st, int i) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER: return sqlite3_column_int64(st, i);
    case SQLITE_FLOAT: {
      double d = sqlite3_column_double(st, i);
      return std::isfinite(d) ? Json(d) : Json(nullptr);
    }
    case SQLITE_TEXT: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
    }
    case SQLITE_BLOB: {
      const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(st, i));
      int n = sqlite3_column_bytes(st, i);
      Json bytes = Json::array();
      for (int k = 0; k < n; ++k) bytes.push_back(static_cast<int>(p[k]));
      return bytes;
    }
    default: return nullptr;
  }
}

Result<Json> columnValue(sqlite3_stmt* st, int i) {
  if (sqlite3_column_type(st, i) == SQLITE_NULL) return Json(nullptr);
  switch (familyOf(sqlite3_column_decltype(st, i))) {
    case Family::Unsupported:
      return Error{ErrorCode::Failed, std::string("unsupported datatype: ") + sqlite3_column_decltype(st, i)};
    case Family::Boolean:
      if (sqlite3_column_type(st, i) == SQLITE_INTEGER || sqlite3_column_type(st, i) == SQLITE_FLOAT)
        return Json(sqlite3_column_double(st, i) != 0.0);
      return storageValue(st, i);
    default:
      // The stored value keeps its own class: a number in a TEXT column or text in an
      // INTEGER column comes back as it is rather than coerced and lost.
      return storageValue(st, i);
  }
}

int bind(sqlite3_stmt* st, int index, const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded: return sqlite3_bind_null(st, index);
    case Json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      return sqlite3_bind_text64(st, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return sqlite3_bind_double(st, index, v.get<double>());
    default: {
      // true, false, arrays and objects travel as their JSON text.
      std::string text = v.dump();
      return sqlite3_bind_text64(st, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
  }
}

}  // namespace

std::optional<Error> storageFailure(int code) {
  switch (code & 0xff) {
    case SQLITE_FULL: return Error{ErrorCode::StorageFull, kDiskFullText};
    // Only after the busy timeout: until then SQLite waits for the other program.
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return Error{ErrorCode::Busy, kDatabaseInUseText};
    case SQLITE_IOERR: return Error{ErrorCode::Failed, kDiskErrorText};
    case SQLITE_READONLY: return Error{ErrorCode::Forbidden, kReadOnlyText};
    case SQLITE_CANTOPEN: return Error{ErrorCode::Unavailable, kCannotOpenText};
    default: return std::nullopt;
  }
}

namespace {

std::string technicalText(int code, const char* message) {
  return "error returned from database: (code: " + std::to_string(code) + ") " + message;
}

// A statement refused as written (syntax, unknown table, constraint, value out of range) is the
// caller's to fix; any other failure is the engine's.
ErrorCode statementCode(int code) {
  switch (code & 0xff) {
    case SQLITE_ERROR:
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_RANGE:
    case SQLITE_TOOBIG: return ErrorCode::InvalidArgument;
    default: return ErrorCode::Failed;
  }
}

}  // namespace

std::string databaseError(sqlite3* db) { return technicalText(sqlite3_extended_errcode(db), sqlite3_errmsg(db)); }

Result<std::unique_ptr<Connection>> Connection::open(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string text = db ? databaseError(db) : technicalText(rc, sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    return storageFailure(rc).value_or(Error{ErrorCode::Failed, text});
  }
  sqlite3_extended_result_codes(db, 1);
  // Debian builds fts3_tokenizer in: left on, SQL could read and plant function pointers. The
  // schema stays trusted: the search index's triggers write FTS5 tables, which SQLite 3.40 does
  // not mark innocuous; only the migrations and the UI's DDL write it, never writable_schema.
  for (auto [option, wanted] : {std::pair{SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0}, std::pair{SQLITE_DBCONFIG_DEFENSIVE, 1}}) {
    int now = -1;
    if (sqlite3_db_config(db, option, wanted, &now) != SQLITE_OK || now != wanted) {
      sqlite3_close_v2(db);
      return Error{ErrorCode::Failed, "configuration défensive de SQLite impossible (option " + std::to_string(option) + ")"};
    }
  }
  // The journal's records take their hash inside the statement that stores them.
  if (int registered = journal::registerJournalHash(db); registered != SQLITE_OK) {
    std::string text = technicalText(registered, sqlite3_errstr(registered));
    sqlite3_close_v2(db);
    return Error{ErrorCode::Failed, text};
  }
  auto connection = std::unique_ptr<Connection>(new Connection(db));
  // Every connection of the pool waits on a lock, not just the one a caller set it on.
  sqlite3_busy_handler(db, &Connection::onBusy, connection.get());
  return connection;
}

// SQLite's own timeout sleeps ever longer between tries (up to 100 ms): a sale waiting behind a
// pulled page would sleep on long after the page is written. Retrying every millisecond hands
// the lock over at once, within the same overall limit.
int Connection::onBusy(void* self, int attempts) {
  auto* connection = static_cast<Connection*>(self);
  const auto now = std::chrono::steady_clock::now();
  if (attempts == 0) connection->busySince_ = now;
  if (now - connection->busySince_ >= std::chrono::milliseconds(kBusyTimeoutMs)) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 1;
}

Connection::~Connection() { sqlite3_close_v2(db_); }

namespace {

// The PRAGMAs the application, its tests and SQLite's own FTS5 (data_version, on each write of
// the search index) use, and nothing else: each reads, or sets something of this connection
// alone; the journal may only become the write-ahead log.
bool pragmaAllowed(const char* name, const char* value) {
  if (!name) return false;
  const std::string n = text::asciiLower(name);
  if (n == "journal_mode") return !value || text::asciiLower(value) == "wal";
  static const char* const kAllowed[] = {"busy_timeout", "max_page_count", "page_count",       "data_version",
                                         "table_info",   "index_list",     "index_xinfo",      "foreign_key_list",
                                         "database_list"};
  return std::find(std::begin(kAllowed), std::end(kAllowed), n) != std::end(kAllowed);
}

}  // namespace

int Connection::authorize(void* self, int action, const char* arg1, const char* arg2, const char*, const char*) {
  const char* refusal = nullptr;
  switch (action) {
    // VACUUM INTO names its target as an ATTACH; a plain VACUUM attaches "", an anonymous
    // temporary file. Through a bound value or an expression the name is unknown (null): refused.
    case SQLITE_ATTACH:
      if (!(arg1 && *arg1 == '\0')) refusal = kOtherFilesRefused;
      break;
    case SQLITE_DETACH: refusal = kOtherFilesRefused; break;
    // The table-valued forms (pragma_table_info(...)) arrive here too, under the PRAGMA's name.
    case SQLITE_PRAGMA:
      if (!pragmaAllowed(arg1, arg2)) refusal = kPragmaRefused;
      break;
    // SQLite itself keeps it out of views and triggers.
    // Asked for every function of every statement prepared: compared in place, no copy.
    case SQLITE_FUNCTION:
      if (arg2 && sqlite3_stricmp(arg2, "fts3_tokenizer") == 0) refusal = kFunctionRefused;
      break;
    default: break;
  }
  if (!refusal) return SQLITE_OK;
  static_cast<Connection*>(self)->refusal_ = refusal;
  return SQLITE_DENY;
}

void Connection::refuseUnsafeStatements() { sqlite3_set_authorizer(db_, &Connection::authorize, this); }

Error Connection::lastError(const char* message) {
  const char* refusal = std::exchange(refusal_, nullptr);
  const int code = sqlite3_extended_errcode(db_);
  // A refused function fails its statement as an error, not as SQLITE_AUTH.
  if (refusal && ((code & 0xff) == SQLITE_AUTH || (code & 0xff) == SQLITE_ERROR)) return Error{ErrorCode::Forbidden, refusal};
  std::string technical = technicalText(code, message ? message : sqlite3_errmsg(db_));
  if (auto storage = storageFailure(code)) {
    storageFault_ = std::move(technical);
    return *storage;
  }
  return Error{statementCode(code), std::move(technical)};
}

template <typename OnRow>
Status Connection::run(const std::string& query, const Json& values, OnRow onRow) {
  refusal_ = nullptr;
  const char* tail = query.c_str();
  const char* end = tail + query.size();
  int nextValue = 0;
  while (tail < end) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &st, &tail) != SQLITE_OK) return lastError();
    if (!st) continue;  // whitespace or a comment
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> guard(st, sqlite3_finalize);
    int params = sqlite3_bind_parameter_count(st);
    for (int p = 1; p <= params; ++p, ++nextValue) {
      if (nextValue >= static_cast<int>(values.size())) break;  // unbound placeholders stay NULL
      if (bind(st, p, values[static_cast<std::size_t>(nextValue)]) != SQLITE_OK)
        return Error{statementCode(sqlite3_extended_errcode(db_)), databaseError(db_)};
    }
    for (;;) {
      int rc = sqlite3_step(st);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) return lastError();
      if (Status s = onRow(st); !s) return s;
    }
  }
  return okStatus();
}

Result<ExecuteResult> Connection::execute(const std::string& query, const Json& values) {
  // total_changes: a PRAGMA or DDL after an insert must not report the insert's count again.
  auto before = sqlite3_total_changes64(db_);
  if (Status s = run(query, values, [](sqlite3_stmt*) { return okStatus(); }); !s) return s.failure();
  return ExecuteResult{sqlite3_total_changes64(db_) - before, sqlite3_last_insert_rowid(db_)};
}

Result<ExecuteResult> Connection::executeBatch(const std::vector<std::string>& queries, const Json& statements) {
  auto before = sqlite3_total_changes64(db_);
  refusal_ = nullptr;
  // IMMEDIATE takes the write lock now, so a busy database is waited for before any work.
  if (Status s = exec("BEGIN IMMEDIATE"); !s) return s.failure();
  using Prepared = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;
  std::vector<Prepared> prepared;
  prepared.reserve(queries.size());
  std::vector<bool> single(queries.size(), false);
  auto fail = [&](Error error) -> Result<ExecuteResult> {
    prepared.clear();
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return error;
  };
  for (std::size_t q = 0; q < queries.size(); ++q) {
    const std::string& query = queries[q];
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, query.c_str(), static_cast<int>(query.size()), &st, &tail) != SQLITE_OK)
      return fail(lastError());
    prepared.emplace_back(st, sqlite3_finalize);
    // A text of several statements runs through the general path each time.
    single[q] = st && std::all_of(tail, query.c_str() + query.size(),
                                  [](unsigned char c) { return std::isspace(c) || c == ';'; });
  }
  for (const auto& statement : statements) {
    const auto q = statement[0].get<std::size_t>();
    const Json& values = statement[1];
    if (!single[q]) {
      if (Status s = run(queries[q], values, [](sqlite3_stmt*) { return okStatus(); }); !s) return fail(s.failure());
      continue;
    }
    sqlite3_stmt* st = prepared[q].get();
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    int params = sqlite3_bind_parameter_count(st);
    for (int p = 1; p <= params && p <= static_cast<int>(values.size()); ++p)
      if (bind(st, p, values[static_cast<std::size_t>(p - 1)]) != SQLITE_OK) return fail(lastError());
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) return fail(lastError());
  }
  prepared.clear();
  if (Status s = exec("COMMIT"); !s) return fail(s.failure());
  return ExecuteResult{sqlite3_total_changes64(db_) - before, sqlite3_last_insert_rowid(db_)};
}

Result<Json> Connection::select(const std::string& query, const Json& values) {
  Json rows = Json::array();
  Status s = run(query, values, [&rows](sqlite3_stmt* st) -> Status {
    Json row = Json::object();
    int n = sqlite3_column_count(st);
    for (int i = 0; i < n; ++i) {
      auto v = columnValue(st, i);
      if (!v) return v.failure();
      row[sqlite3_column_name(st, i)] = std::move(v.value());
    }
    rows.push_back(std::move(row));
    return okStatus();
  });
  if (!s) return s.failure();
  return rows;
}

Status Connection::exec(const std::string& script) {
  refusal_ = nullptr;
  char* message = nullptr;
  if (sqlite3_exec(db_, script.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    Error error = lastError(message);
    sqlite3_free(message);
    return error;
  }
  return okStatus();
}

}  // namespace vorena::plugins::sql
