#pragma once
// One SQLite connection and the conversions between JSON values and SQLite values.
// A connection is used by one thread at a time (the pool hands it out exclusively).
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/args.hpp"
#include "base/result.hpp"

namespace vorena::plugins::sql {

using Json = bridge::Json;

inline constexpr int kBusyTimeoutMs = 5000;

struct ExecuteResult {
  std::int64_t rowsAffected = 0;
  std::int64_t lastInsertId = 0;
};

class Connection {
 public:
  // Opens (creating the file if missing) with the busy handler already set: a statement that
  // finds the database locked retries every millisecond for up to kBusyTimeoutMs. SQLite runs in
  // its defensive configuration (no fts3_tokenizer pointers, no deliberate corruption of the
  // file: writable_schema, journal_mode=OFF and the like); fails when it cannot be set. The
  // journal's SQL function journal_hash (journal/record_hash.hpp) is registered on it.
  static Result<std::unique_ptr<Connection>> open(const std::filesystem::path& file);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Every statement of `query`, in order; "?" placeholders take `values` in order across them.
  Result<ExecuteResult> execute(const std::string& query, const Json& values);
  // Rows of every statement of `query` as objects keyed by column name, in column order.
  Result<Json> select(const std::string& query, const Json& values);
  // Statements [query index, values] run in order inside one immediate transaction: all
  // committed, or on the first error none (rolled back) and that statement's error. Each of
  // `queries` is prepared once, however many statements use it. Indexes must be valid.
  Result<ExecuteResult> executeBatch(const std::vector<std::string>& queries, const Json& statements);
  // A whole script without parameters (migrations).
  Status exec(const std::string& script);

  // From now on, for statements from outside the host (code Forbidden): those that would open
  // or write another database file (ATTACH, DETACH, VACUUM INTO) fail with kOtherFilesRefused,
  // a PRAGMA outside the short list the application uses with kPragmaRefused, and a call of
  // fts3_tokenizer with kFunctionRefused. A plain VACUUM still runs.
  void refuseUnsafeStatements();

  // The error of the statement that just failed: the refusal when the authorizer refused it, a
  // storage failure's French text (see storageFailure), or SQLite's own text: InvalidArgument for
  // a statement refused as written (syntax, constraint), Failed otherwise. `message` replaces
  // SQLite's message in that last text.
  Error lastError(const char* message = nullptr);
  // SQLite's text of the last storage failure that lastError turned into a French text, once;
  // empty when there was none since the last take. For the log: the user sees the French text.
  std::string takeStorageFault() { return std::exchange(storageFault_, {}); }

  sqlite3* handle() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  template <typename OnRow>
  Status run(const std::string& query, const Json& values, OnRow onRow);
  static int authorize(void* self, int action, const char* arg1, const char* arg2, const char*, const char*);
  static int onBusy(void* self, int attempts);
  sqlite3* db_;
  std::chrono::steady_clock::time_point busySince_{};
  const char* refusal_ = nullptr;  // set by the authorizer, read by lastError
  std::string storageFault_;
};

inline constexpr const char* kOtherFilesRefused =
    "Instruction refusée: ATTACH, DETACH et VACUUM INTO ne sont pas permis sur la base de l'application.";
inline constexpr const char* kPragmaRefused =
    "Instruction refusée: ce PRAGMA n'est pas permis sur la base de l'application (journal_mode n'accepte que WAL).";
inline constexpr const char* kFunctionRefused =
    "Instruction refusée: la fonction fts3_tokenizer n'est pas permise sur la base de l'application.";

// What the user reads when the storage, not the statement, failed. Nothing of the statement was
// kept: SQLite rolls the statement (or its transaction) back on each of these.
inline constexpr const char* kDiskFullText =
    "Le disque est plein : rien n'a été enregistré. Libérez de l'espace puis réessayez.";
inline constexpr const char* kDatabaseInUseText =
    "Les données sont utilisées par un autre programme : rien n'a été enregistré. Réessayez dans un instant.";
inline constexpr const char* kDiskErrorText =
    "Le disque n'a pas pu être lu ou écrit : rien n'a été enregistré. Réessayez ; si cela se répète, vérifiez le disque.";
inline constexpr const char* kReadOnlyText =
    "Le fichier de données est en lecture seule : rien n'a été enregistré. Vérifiez ses droits d'accès.";
inline constexpr const char* kCannotOpenText =
    "Le fichier de données ne peut pas être ouvert : vérifiez que son dossier existe et vous est accessible.";

// The French text and code for a failure of SQLite result `code` (extended or primary) that
// comes from the storage: disk full (StorageFull), database in use by another program past the
// busy timeout (Unavailable), I/O error (Failed), read-only file (Forbidden), file that cannot be
// opened (Unavailable). Nothing for any other code: those keep SQLite's text. Pure.
std::optional<Error> storageFailure(int code);

// "error returned from database: (code: N) message" for the connection's last error.
std::string databaseError(sqlite3* db);

}  // namespace vorena::plugins::sql
