#pragma once
// One SQLite connection and the conversions between JSON values and SQLite values.
// A connection is used by one thread at a time (the pool hands it out exclusively).
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bridge/args.hpp"
#include "bridge/result.hpp"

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
  // finds the database locked retries every millisecond for up to kBusyTimeoutMs.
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

  // From now on, statements that would open or write another database file (ATTACH, DETACH,
  // VACUUM INTO) fail with kOtherFilesRefused (code Forbidden). A plain VACUUM still runs.
  void refuseOtherFiles();

  sqlite3* handle() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  template <typename OnRow>
  Status run(const std::string& query, const Json& values, OnRow onRow);
  // The error of the statement that just failed: the refusal when the authorizer refused it.
  Error lastError();
  static int authorize(void* self, int action, const char* arg1, const char*, const char*, const char*);
  static int onBusy(void* self, int attempts);
  sqlite3* db_;
  std::chrono::steady_clock::time_point busySince_{};
  bool refused_ = false;  // set by the authorizer, read by lastError
};

inline constexpr const char* kOtherFilesRefused =
    "Instruction refusée: ATTACH, DETACH et VACUUM INTO ne sont pas permis sur la base de l'application.";

// "error returned from database: (code: N) message" for the connection's last error.
std::string databaseError(sqlite3* db);

}  // namespace vorena::plugins::sql
