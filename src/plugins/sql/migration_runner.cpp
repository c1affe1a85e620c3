/*
 * Brings a database up to the program's list of migrations, using a ledger table to remember what
 * was applied. The ledger is checked first for unfinished and unknown versions, and either one
 * stops the run before any script is executed. Each migration is then compared by checksum if
 * already recorded, or else run in a transaction of its own, so a failure keeps the ones committed
 * before it. Migrations run in the order of the list, which is not sorted here.
 */
#include "plugins/sql/migration_runner.hpp"

#include <openssl/evp.h>

#include <chrono>
#include <map>
#include <set>

namespace vorena::plugins::sql {

// Returns the 48 raw digest bytes, not hex text, in the form the ledger's checksum column stores.
std::string sha384(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha384(), nullptr);
  return std::string(reinterpret_cast<char*>(digest), size);
}

namespace {

// Turns a blob read back as an array of numbers into raw bytes, 255 becoming 0xff. Anything but an
// array gives an empty string, which matches no checksum.
std::string bytesOf(const Json& blob) {
  std::string out;
  if (blob.is_array())
    for (const auto& b : blob) out.push_back(static_cast<char>(b.get<int>()));
  return out;
}

// Binds raw bytes as a BLOB, which the JSON binding of the UI path cannot express.
Status insertLedgerRow(Connection& db, const Migration& m, const std::string& checksum) {
  sqlite3_stmt* st = nullptr;
  // The execution time starts at -1 and is filled in after the commit.
  std::string sql = std::string("INSERT INTO ") + kLedgerTable +
                    " (version, description, success, checksum, execution_time) VALUES (?, ?, TRUE, ?, -1)";
  if (sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return db.lastError();
  sqlite3_bind_int64(st, 1, m.version);
  sqlite3_bind_text(st, 2, m.description.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_blob(st, 3, checksum.data(), static_cast<int>(checksum.size()), SQLITE_TRANSIENT);
  int rc = sqlite3_step(st);
  if (rc != SQLITE_DONE) {
    // The error is read before finalize, a further call on the same connection.
    Error error = db.lastError();
    sqlite3_finalize(st);
    return error;
  }
  sqlite3_finalize(st);
  return okStatus();
}

}  // namespace

Status applyMigrations(Connection& db, const std::vector<Migration>& migrations) {
  const std::string ledger = kLedgerTable;
  if (Status s = db.exec("CREATE TABLE IF NOT EXISTS " + ledger +
                         " (version BIGINT PRIMARY KEY, description TEXT NOT NULL,"
                         " installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,"
                         " success BOOLEAN NOT NULL, checksum BLOB NOT NULL, execution_time BIGINT NOT NULL);");
      !s)
    return s;

  // A single row marked unsuccessful blocks everything, the lowest such version being the one
  // named.
  auto dirty = db.select("SELECT version FROM " + ledger + " WHERE success = false ORDER BY version LIMIT 1", Json::array());
  if (!dirty) return dirty.failure();
  if (!dirty.value().empty())
    return Error{ErrorCode::Failed, "migration " + std::to_string(dirty.value()[0]["version"].get<std::int64_t>()) +
                 " is partially applied; fix and remove row from " + ledger};

  auto applied = db.select("SELECT version, checksum FROM " + ledger + " ORDER BY version", Json::array());
  if (!applied) return applied.failure();
  std::map<std::int64_t, std::string> checksums;
  for (const auto& row : applied.value()) checksums[row["version"].get<std::int64_t>()] = bytesOf(row["checksum"]);

  std::set<std::int64_t> known;
  for (const auto& m : migrations) known.insert(m.version);
  for (const auto& [version, sum] : checksums)
    if (!known.count(version))
      return Error{ErrorCode::Failed, "migration " + std::to_string(version) +
                   " was previously applied but is missing in the resolved migrations"};

  for (const auto& m : migrations) {
    std::string checksum = sha384(m.script);
    if (auto it = checksums.find(m.version); it != checksums.end()) {
      // Even a changed space in an applied script alters its digest and stops the run here, so
      // changes belong in a new migration.
      if (it->second != checksum)
        return Error{ErrorCode::Failed, "migration " + std::to_string(m.version) + " was previously applied but has been modified"};
      continue;
    }
    auto started = std::chrono::steady_clock::now();
    // Takes the write lock at once rather than at the script's first write. The script must not
    // begin or end a transaction itself.
    if (Status s = db.exec("BEGIN IMMEDIATE;"); !s) return s;
    Status s = db.exec(m.script);
    // The ledger row commits together with the script's changes, so neither can exist without the
    // other. A version listed twice fails here on the primary key and its second run is rolled
    // back.
    if (s) s = insertLedgerRow(db, m, checksum);
    if (s) s = db.exec("COMMIT;");
    if (!s) {
      db.exec("ROLLBACK;");
      return s;
    }
    auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
    // Runs outside the transaction because the time measured includes the commit. If it fails, the
    // migration stays applied with -1 and the next run skips it.
    auto timed = db.execute("UPDATE " + ledger + " SET execution_time = ? WHERE version = ?",
                            Json::array({static_cast<double>(elapsed.count()), static_cast<double>(m.version)}));
    if (!timed) return timed.failure();
  }
  return okStatus();
}

}  // namespace vorena::plugins::sql
