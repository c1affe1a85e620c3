#pragma once
// The database bridge: "sql.load", "sql.execute", "sql.execute_batch" ({db, queries: [text],
// statements: [[query index, values]]}, one transaction), "sql.select", "sql.close" ({db?}:
// without an address, every loaded database), "sql.notices" (the files set aside since start).
//
// An address "sqlite:<file name>" names a file in the configuration folder; only the addresses
// given a migration list (the application's database) may be loaded. Each loaded
// address has a small pool of connections; statements run on the blocking pool, one
// connection per statement. Loads of one address are serialised so that concurrent loads
// never apply a migration twice; a load of an address already migrated returns at once.
// A file that is not a database at all is set aside at its load, never deleted, and a fresh
// database takes its place; any other failure leaves the file where it is.
// Thread-safe: all state is behind the plugin's mutexes.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <spdlog/logger.h>

#include "bridge/router.hpp"
#include "plugins/sql/migration_list.hpp"

namespace vorena::plugins::sql {
class Connection;
}

namespace vorena::plugins {

inline constexpr const char* kDatabaseAddress = "sqlite:vorena.db";
inline constexpr const char* kUnknownDatabaseText = "Ouverture refusée: ce n'est pas une base de données de l'application: ";

class SqlPlugin {
 public:
  SqlPlugin(std::filesystem::path configDir, std::map<std::string, std::vector<sql::Migration>> migrations,
            std::size_t maxConnections = 4);
  ~SqlPlugin();

  // Test servers only: any "sqlite:<name>.db" may be loaded, and addresses without a list of
  // their own get this one (the application's schema in every scratch database). Call before the
  // first load.
  void migrateEveryAddress(std::vector<sql::Migration> migrations) {
    everyAddress_ = std::move(migrations);
    anyName_ = true;
  }
  // Where files set aside and storage failures (with SQLite's code) are written. Call before the
  // first load; without one, nothing is logged.
  void setLog(std::shared_ptr<spdlog::logger> log) { log_ = std::move(log); }

  Result<std::string> load(const std::string& address);
  Result<bridge::Json> execute(const std::string& address, const std::string& query, const bridge::Json& values);
  // `statements` must already be checked: pairs of a valid index into `queries` and an array.
  Result<bridge::Json> executeBatch(const std::string& address, const std::vector<std::string>& queries,
                                    const bridge::Json& statements);
  Result<bridge::Json> select(const std::string& address, const std::string& query, const bridge::Json& values);
  Result<bool> close(const std::string& address);
  Result<bool> closeAll();
  // The files set aside since start, oldest first: [{address, keptAs (the file's new path),
  // message (French, for the user)}].
  bridge::Json notices() const;

  // The file an address names, or an error: InvalidArgument for an address that is not "sqlite:"
  // + a plain name, Forbidden (kUnknownDatabaseText) for one the plugin has no migration list for
  // (outside test servers).
  Result<std::filesystem::path> fileOf(const std::string& address) const;

 private:
  struct Database;
  std::shared_ptr<Database> loaded(const std::string& address);
  // Runs `work` on a connection lent by the address's pool.
  template <typename Work>
  Result<bridge::Json> onConnection(const std::string& address, Work work);
  // Sets `file` aside when it is not a database, and says so in the log and the notices.
  Status setAsideIfUnreadable(const std::string& address, const std::filesystem::path& file);
  void logStorageFault(const std::string& address, sql::Connection& connection) const;

  std::filesystem::path configDir_;
  std::map<std::string, std::vector<sql::Migration>> migrations_;
  std::vector<sql::Migration> everyAddress_;
  bool anyName_ = false;
  std::size_t maxConnections_;
  std::shared_ptr<spdlog::logger> log_;
  struct State;
  std::unique_ptr<State> state_;
};

// Registers the operations above over `plugin`, which must outlive the router.
void registerSqlPlugin(bridge::Router& router, SqlPlugin& plugin);

}  // namespace vorena::plugins
