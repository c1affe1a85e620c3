/*
 * Runs the SQL that keeps records, their change feed and the key/value space. Tx methods prepare a
 * statement, bind their arguments, read the rows and let the statement finalize itself on return.
 * A record write first draws the company's next number, then puts it on both the record row and a
 * new change row. These writes rely on the transaction opened by Store::transact, where a throw
 * part-way undoes number, record and change together. BulkWriter does the same work with numbers
 * counted in memory and stores the last one at the end.
 */
#include "sim/store.hpp"

#include <chrono>
#include <stdexcept>

namespace vorena::sim {

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

namespace {

// A prepared statement that finalizes itself; throws on any SQLite error.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK) fail();
  }
  ~Stmt() { sqlite3_finalize(st_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  // Binding positions count from 1. SQLITE_TRANSIENT has SQLite copy the bytes at once, so a
  // temporary such as `value.dump()` in `setKv` may be gone before the statement runs.
  Stmt& text(int i, const std::string& v) {
    sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& integer(int i, std::int64_t v) {
    sqlite3_bind_int64(st_, i, v);
    return *this;
  }
  Stmt& noValue(int i) {
    sqlite3_bind_null(st_, i);
    return *this;
  }
  // Runs a statement that returns no row, ready to be bound and run again.
  void run() {
    const bool row = step();
    // Without the reset, SQLite would refuse the next bind on a reused statement. Bound values
    // survive it.
    sqlite3_reset(st_);
    if (row) throw std::runtime_error("sim store: a write returned a row");
  }
  // True while a row is ready to be read, false once the statement has finished; any other result
  // code throws, including a lock still held after the busy timeout.
  bool step() {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail();
    return false;
  }
  // Columns count from 0, unlike bindings. NULL reads as an empty string, and the explicit length
  // keeps text that contains NUL bytes whole.
  std::string col(int i) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st_, i))) : std::string();
  }
  std::int64_t num(int i) { return sqlite3_column_int64(st_, i); }
  bool null(int i) { return sqlite3_column_type(st_, i) == SQLITE_NULL; }

 private:
  [[noreturn]] void fail() { throw std::runtime_error(std::string("sim store: ") + sqlite3_errmsg(db_)); }
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
};

// A removed record keeps its row with `deleted` set, so its last number stays readable. `changes`
// is keyed by company and number, so using a number twice for one company fails instead of
// overwriting history.
const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS records (
  company_id TEXT NOT NULL, entity TEXT NOT NULL, id TEXT NOT NULL,
  data TEXT NOT NULL, deleted INTEGER NOT NULL DEFAULT 0, seq INTEGER NOT NULL,
  PRIMARY KEY (company_id, entity, id));
CREATE TABLE IF NOT EXISTS changes (
  company_id TEXT NOT NULL, seq INTEGER NOT NULL, entity TEXT NOT NULL, entity_id TEXT NOT NULL,
  op_type TEXT NOT NULL, changed_at INTEGER NOT NULL, snapshot TEXT,
  PRIMARY KEY (company_id, seq));
CREATE INDEX IF NOT EXISTS changes_by_entity ON changes (company_id, entity, seq);
CREATE TABLE IF NOT EXISTS sequences (company_id TEXT PRIMARY KEY, last INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS kv (ns TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (ns, key));
)SQL";

// The writes of a record and of its change, for single writes and bulk ones alike.
const char* kWriteRecord =
    "INSERT INTO records (company_id, entity, id, data, deleted, seq) VALUES (?, ?, ?, ?, 0, ?) "
    "ON CONFLICT(company_id, entity, id) DO UPDATE SET data = excluded.data, deleted = 0, seq = excluded.seq";
const char* kAppendChange =
    "INSERT INTO changes (company_id, seq, entity, entity_id, op_type, changed_at, snapshot) VALUES (?, ?, ?, ?, ?, ?, ?)";

// `snapshot` is null for a delete. Parameter 7 is bound on either branch because a reused
// statement keeps its earlier bindings and would repeat the previous snapshot.
void appendChange(Stmt& change, const std::string& company, std::int64_t seq, const std::string& entity,
                  const std::string& id, const std::string& op, std::int64_t at, const std::string* snapshot) {
  change.text(1, company).integer(2, seq).text(3, entity).text(4, id).text(5, op).integer(6, at);
  if (snapshot) change.text(7, *snapshot);
  else change.noValue(7);
  change.run();
}

}  // namespace

Store::Store(const std::filesystem::path& file, bool reset) {
  std::error_code ec;
  // A failure here is not reported: `ec` is ignored and the open below then fails with its own
  // message.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
      SQLITE_OK)
    throw std::runtime_error("cannot open state file " + file.string() + ": " + sqlite3_errmsg(db_));
  sqlite3_busy_timeout(db_, 5000);
  exec("PRAGMA journal_mode=WAL;");
  exec("PRAGMA synchronous=NORMAL;");
  exec(kSchema);
  if (reset) wipe();
}

Store::~Store() { sqlite3_close_v2(db_); }

void Store::exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string text = err ? err : "unknown error";
    sqlite3_free(err);
    throw std::runtime_error("sim store: " + text);
  }
}

// Takes the mutex itself, so it must not be called from a function running in `transact`: the
// mutex is not recursive.
void Store::wipe() {
  std::lock_guard lock(mutex_);
  exec("DELETE FROM records; DELETE FROM changes; DELETE FROM sequences; DELETE FROM kv;");
}

// Counts rows of `records` only, with the ones marked deleted: a store whose records were all
// removed is not empty.
bool Store::empty() {
  std::lock_guard lock(mutex_);
  Stmt s(db_, "SELECT COUNT(*) FROM records");
  s.step();
  return s.num(0) == 0;
}

std::optional<Json> Tx::get(const std::string& company, const std::string& entity, const std::string& id) {
  Stmt s(db_, "SELECT data FROM records WHERE company_id = ? AND entity = ? AND id = ? AND deleted = 0");
  s.text(1, company).text(2, entity).text(3, id);
  if (!s.step()) return std::nullopt;
  return Json::parse(s.col(0));
}

// Ids sort as text, so "p10" comes before "p2".
std::vector<Json> Tx::list(const std::string& company, const std::string& entity) {
  Stmt s(db_, "SELECT data FROM records WHERE company_id = ? AND entity = ? AND deleted = 0 ORDER BY id");
  s.text(1, company).text(2, entity);
  std::vector<Json> out;
  while (s.step()) out.push_back(Json::parse(s.col(0)));
  return out;
}

std::vector<Record> Tx::listAll(const std::string& entity) {
  Stmt s(db_, "SELECT company_id, id, data FROM records WHERE entity = ? AND deleted = 0 ORDER BY company_id, id");
  s.text(1, entity);
  std::vector<Record> out;
  while (s.step()) out.push_back(Record{s.col(0), s.col(1), Json::parse(s.col(2))});
  return out;
}

std::vector<std::string> Tx::companies() {
  Stmt s(db_, "SELECT id FROM records WHERE entity = 'companies' AND deleted = 0 ORDER BY id");
  std::vector<std::string> out;
  while (s.step()) out.push_back(s.col(0));
  return out;
}

namespace {
// Draws the next number in one statement: a company without a row gets 1, the following calls 2, 3
// and so on. A rolled-back transaction gives its numbers back.
std::int64_t nextSeq(sqlite3* db, const std::string& company) {
  Stmt up(db, "INSERT INTO sequences (company_id, last) VALUES (?, 1) "
              "ON CONFLICT(company_id) DO UPDATE SET last = last + 1 RETURNING last");
  up.text(1, company);
  up.step();
  return up.num(0);
}
}  // namespace

std::int64_t Tx::put(const std::string& company, const std::string& entity, const std::string& id,
                     const Json& snapshot, const std::string& opType) {
  std::string op = opType;
  if (op.empty()) {
    // Must run before the write, which clears `deleted`. An absent row and one marked deleted both
    // count as a creation, so put, remove, put logs "create", "delete", "create".
    Stmt exists(db_, "SELECT deleted FROM records WHERE company_id = ? AND entity = ? AND id = ?");
    exists.text(1, company).text(2, entity).text(3, id);
    op = exists.step() && exists.num(0) == 0 ? "update" : "create";
  }
  std::int64_t seq = nextSeq(db_, company);
  std::string data = snapshot.dump();
  Stmt(db_, kWriteRecord).text(1, company).text(2, entity).text(3, id).text(4, data).integer(5, seq).run();
  Stmt change(db_, kAppendChange);
  appendChange(change, company, seq, entity, id, op, nowMs(), &data);
  return seq;
}

// The data stays in the row; only the mark and the number change. The number is drawn after the
// check, so removing an absent record leaves no gap in the sequence.
std::int64_t Tx::remove(const std::string& company, const std::string& entity, const std::string& id) {
  Stmt exists(db_, "SELECT 1 FROM records WHERE company_id = ? AND entity = ? AND id = ? AND deleted = 0");
  exists.text(1, company).text(2, entity).text(3, id);
  if (!exists.step()) return 0;
  std::int64_t seq = nextSeq(db_, company);
  Stmt rec(db_, "UPDATE records SET deleted = 1, seq = ? WHERE company_id = ? AND entity = ? AND id = ?");
  rec.integer(1, seq).text(2, company).text(3, entity).text(4, id);
  rec.step();
  Stmt change(db_, kAppendChange);
  appendChange(change, company, seq, entity, id, "delete", nowMs(), nullptr);
  return seq;
}

std::int64_t Tx::seqOf(const std::string& company, const std::string& entity, const std::string& id) {
  Stmt s(db_, "SELECT seq FROM records WHERE company_id = ? AND entity = ? AND id = ?");
  s.text(1, company).text(2, entity).text(3, id);
  return s.step() ? s.num(0) : 0;
}

std::vector<Change> Tx::changes(const std::string& company, const std::string& entity, std::int64_t after, int limit) {
  Stmt s(db_, "SELECT seq, entity, entity_id, op_type, changed_at, snapshot FROM changes "
              "WHERE company_id = ? AND entity = ? AND seq > ? ORDER BY seq LIMIT ?");
  s.text(1, company).text(2, entity).integer(3, after).integer(4, limit);
  std::vector<Change> out;
  while (s.step())
    out.push_back(Change{s.num(0), s.col(1), s.col(2), s.col(3), s.num(4), s.null(5) ? std::string() : s.col(5)});
  return out;
}

std::int64_t Tx::lastSeq(const std::string& company) {
  Stmt s(db_, "SELECT last FROM sequences WHERE company_id = ?");
  s.text(1, company);
  return s.step() ? s.num(0) : 0;
}

std::optional<Json> Tx::kv(const std::string& ns, const std::string& key) {
  Stmt s(db_, "SELECT value FROM kv WHERE ns = ? AND key = ?");
  s.text(1, ns).text(2, key);
  if (!s.step()) return std::nullopt;
  return Json::parse(s.col(0));
}

void Tx::setKv(const std::string& ns, const std::string& key, const Json& value) {
  Stmt s(db_, "INSERT INTO kv (ns, key, value) VALUES (?, ?, ?) ON CONFLICT(ns, key) DO UPDATE SET value = excluded.value");
  s.text(1, ns).text(2, key).text(3, value.dump());
  s.step();
}

void Tx::eraseKv(const std::string& ns, const std::string& key) {
  Stmt s(db_, "DELETE FROM kv WHERE ns = ? AND key = ?");
  s.text(1, ns).text(2, key);
  s.step();
}

std::vector<std::pair<std::string, Json>> Tx::kvList(const std::string& ns) {
  Stmt s(db_, "SELECT key, value FROM kv WHERE ns = ? ORDER BY key");
  s.text(1, ns);
  std::vector<std::pair<std::string, Json>> out;
  while (s.step()) out.emplace_back(s.col(0), Json::parse(s.col(1)));
  return out;
}

struct BulkWriter::Statements {
  Stmt record, change;
};

// Members are set in the order the header declares them: `company_` must precede `seq_`, whose
// initial value is read with it. `now_` gives the whole batch one change time.
BulkWriter::BulkWriter(Tx& tx, std::string company)
    : db_(tx.db_),
      statements_(new Statements{Stmt(db_, kWriteRecord), Stmt(db_, kAppendChange)}),
      company_(std::move(company)),
      seq_(tx.lastSeq(company_)),
      now_(nowMs()) {}

// Must stand where `Statements` is complete, as `unique_ptr` deletes it here.
BulkWriter::~BulkWriter() = default;

// Numbers are counted in memory while `sequences` keeps the old value. A `put` for the same
// company before `finish` would draw a number this writer also uses, and the key of `changes`
// would make one of the two throw.
void BulkWriter::add(const std::string& entity, const std::string& id, const Json& snapshot) {
  const std::string data = snapshot.dump();
  ++seq_;
  statements_->record.text(1, company_).text(2, entity).text(3, id).text(4, data).integer(5, seq_).run();
  appendChange(statements_->change, company_, seq_, entity, id, "create", now_, &data);
}

// Starting from 0, three adds use 1 to 3 and this stores 3, so the next `put` gets 4. Left out,
// that `put` would draw 1 again and throw.
void BulkWriter::finish() {
  Stmt(db_, "INSERT INTO sequences (company_id, last) VALUES (?, ?) "
             "ON CONFLICT(company_id) DO UPDATE SET last = excluded.last")
      .text(1, company_)
      .integer(2, seq_)
      .run();
}

}  // namespace vorena::sim
