/*
 * Serves SQLite databases to the bridge through small connection pools, one pool per address. A
 * load checks the address, puts an unreadable file aside, creates the file privately, runs the
 * migrations and only then publishes the pool in the shared state. Statements look the pool up
 * there, borrow a connection, run on it and give it back when the lease ends, so an address that
 * is not loaded answers NotFound. Closing takes the pool out of the shared state first and then
 * shuts it, while statements already running finish on their borrowed connections. The state's
 * mutex covers only short map and notice accesses, never the opening of a file or a migration.
 */
#include "plugins/sql/sql_plugin.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/private_files.hpp"
#include "plugins/sql/migration_runner.hpp"
#include "plugins/sql/sqlite_connection.hpp"
#include "plugins/sql/unreadable_file.hpp"

namespace vorena::plugins {

using sql::Connection;

// The connections of one address. A connection is lent to one statement at a time.
struct SqlPlugin::Database {
  std::filesystem::path file;
  std::size_t max;
  std::mutex mutex;
  std::condition_variable returned;
  std::vector<std::unique_ptr<Connection>> idle;
  // Counts idle and lent connections as well as those being opened right now, so it may exceed
  // what `idle` holds but never `max`.
  std::size_t open = 0;
  bool closed = false;

  // Ties a borrowed connection to a scope: its end hands the connection back, on error paths too.
  // The owner is a plain pointer, so whoever holds a lease must keep the Database alive longer
  // than it.
  struct Lease {
    Lease(Database* o, std::unique_ptr<Connection> c) : owner(o), connection(std::move(c)) {}
    Lease(Lease&&) = default;
    Lease& operator=(Lease&&) = delete;
    Database* owner;
    std::unique_ptr<Connection> connection;
    ~Lease() {
      // A moved-from lease holds null here, so a connection is given back once only.
      if (connection) owner->giveBack(std::move(connection));
    }
  };

  // Prefers an idle connection, opens a new one while fewer than `max` exist, and otherwise blocks
  // until one comes back or the pool closes. With max 4 and four lent, a fifth caller waits. `max`
  // must be at least 1, or the first caller would wait for ever.
  Result<Lease> borrow() {
    std::unique_lock lock(mutex);
    returned.wait(lock, [this] { return closed || !idle.empty() || open < max; });
    if (closed) return Error{ErrorCode::NotFound, "database closed"};
    if (!idle.empty()) {
      auto c = std::move(idle.back());
      idle.pop_back();
      return Lease{this, std::move(c)};
    }
    // The slot is reserved before the lock is released; otherwise two callers could both see the
    // last free slot and open one connection too many. Opening happens unlocked so that others can
    // return theirs meanwhile.
    ++open;
    lock.unlock();
    auto c = Connection::open(file);
    if (!c) {
      std::lock_guard relock(mutex);
      // Frees the reserved slot and wakes a waiter, which may now try to open a connection itself.
      --open;
      returned.notify_one();
      return c.failure();
    }
    // The UI writes its own SQL: no statement of it may reach another file or the engine's
    // memory, or damage this one. The migrations run under the same rules.
    c.value()->refuseUnsafeStatements();
    return Lease{this, std::move(c.value())};
  }

  // One returned connection can serve one waiter, hence a single wake-up. After closeAll the
  // connection is destroyed instead of pooled.
  void giveBack(std::unique_ptr<Connection> c) {
    std::lock_guard lock(mutex);
    if (closed) {
      --open;
      c.reset();
    } else {
      idle.push_back(std::move(c));
    }
    returned.notify_one();
  }

  // Only idle connections can be closed here. With three open and two idle, `open` drops to 1, the
  // one still lent, and giveBack closes that one later. All waiters are woken because each must
  // see `closed` and give up.
  void closeAll() {
    std::lock_guard lock(mutex);
    closed = true;
    open -= idle.size();
    idle.clear();
    returned.notify_all();
  }
};

struct SqlPlugin::State {
  mutable std::mutex mutex;                                    // guards everything below
  std::map<std::string, std::shared_ptr<Database>> databases;  // loaded and migrated
  // Entries stay after a close, so a later load of the same address takes the same mutex.
  std::map<std::string, std::shared_ptr<std::mutex>> loadLocks;
  bridge::Json notices = bridge::Json::array();
};

SqlPlugin::SqlPlugin(std::filesystem::path configDir, std::map<std::string, std::vector<sql::Migration>> migrations,
                     std::size_t maxConnections)
    : configDir_(std::move(configDir)), migrations_(std::move(migrations)), maxConnections_(maxConnections),
      state_(std::make_unique<State>()) {}

// Defined here because State is incomplete in the header and unique_ptr needs the full type to
// delete it.
SqlPlugin::~SqlPlugin() = default;

// Turns "sqlite:vorena.db" into configDir_ / "vorena.db". The name's form is checked before the
// list of known addresses, so "sqlite:../x.db" is InvalidArgument even where any name is allowed.
Result<std::filesystem::path> SqlPlugin::fileOf(const std::string& address) const {
  const std::string prefix = "sqlite:";
  if (address.rfind(prefix, 0) != 0) return Error{ErrorCode::InvalidArgument, "adresse de base de données invalide: " + address};
  std::string name = address.substr(prefix.size());
  // Only a plain file name in the configuration folder: no way out of it.
  bool plain = !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
               name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
  if (!plain) return Error{ErrorCode::InvalidArgument, "adresse de base de données invalide: " + address};
  // Only the databases the program knows: never a journal (-wal, -shm, -journal) of a live one,
  // which a load would take for a foreign file and set aside.
  const bool scratch = anyName_ && name.size() > 3 && name.ends_with(".db");
  if (!migrations_.count(address) && !scratch) return Error{ErrorCode::Forbidden, kUnknownDatabaseText + address};
  return configDir_ / name;
}

std::shared_ptr<SqlPlugin::Database> SqlPlugin::loaded(const std::string& address) {
  std::lock_guard lock(state_->mutex);
  auto it = state_->databases.find(address);
  return it == state_->databases.end() ? nullptr : it->second;
}

// Checks twice whether the address is loaded: once cheaply, then again under the address's own
// mutex. That mutex is taken after the state's mutex is released, so a slow migration holds up
// only loads of the same address. A failure publishes nothing, and a later load starts afresh.
Result<std::string> SqlPlugin::load(const std::string& address) {
  if (loaded(address)) return address;  // open and migrated: nothing to do
  auto file = fileOf(address);
  if (!file) return file.failure();

  std::shared_ptr<std::mutex> loadLock;
  {
    std::lock_guard lock(state_->mutex);
    auto& slot = state_->loadLocks[address];
    if (!slot) slot = std::make_shared<std::mutex>();
    loadLock = slot;
  }
  std::lock_guard serialised(*loadLock);
  if (loaded(address)) return address;  // another load finished while this one waited

  if (Status s = setAsideIfUnreadable(address, file.value()); !s) return s.failure();
  // SQLite gives its -wal and -shm files the mode of the database file: 0600 for all three.
  Status ready = platform::makePrivateDir(file.value().parent_path());
  // Must come before the first borrow: Connection::open also creates a missing file, but with
  // SQLite's choice of mode.
  if (ready) ready = platform::createPrivateFile(file.value());
  if (!ready) {
    if (log_) log_->error("base {}: error returned from database: (code: 14) unable to open database file: {}", address, ready.error());
    return Error{ErrorCode::Unavailable, sql::kCannotOpenText};
  }

  auto db = std::make_shared<Database>();
  db->file = file.value();
  db->max = maxConnections_;
  {
    // The inner scope returns the migrating connection to the pool before publication, so the
    // first statement finds it idle. Borrowing even without migrations makes a file that cannot be
    // opened fail the load.
    auto lease = db->borrow();
    if (!lease) return lease.failure();
    auto list = migrations_.find(address);
    const auto& migrations = list != migrations_.end() ? list->second : everyAddress_;
    if (!migrations.empty()) {
      Status s = sql::applyMigrations(*lease.value().connection, migrations);
      // Comes before the status check so that the storage cause of a failed migration still
      // reaches the log.
      logStorageFault(address, *lease.value().connection);
      if (!s) return s.failure();
    }
  }
  std::lock_guard lock(state_->mutex);
  // Published last: from here on statements can find the pool, and they must not see a
  // half-migrated schema.
  state_->databases[address] = db;
  return address;
}

// Succeeds both when the file needs no action and when it was moved away; an error means it could
// not be moved, and the load stops there. Runs under the address's load lock, before any
// connection to the file is opened by that load.
Status SqlPlugin::setAsideIfUnreadable(const std::string& address, const std::filesystem::path& file) {
  if (!sql::isNotADatabase(file)) return okStatus();
  auto kept = sql::setAside(file, std::chrono::system_clock::now());
  if (!kept) {
    if (log_) log_->error("base {}: fichier illisible (not a database), {}", address, kept.error());
    return Error{kept.code(), "Le fichier de données est illisible et n'a pas pu être mis de côté : " + kept.error()};
  }
  const std::string name = kept.value().filename().string();
  if (log_)
    log_->warn("base {}: fichier illisible (code 26, not a database) mis de côté sous {}; une base neuve le remplace",
               address, kept.value().string());
  std::lock_guard lock(state_->mutex);
  state_->notices.push_back(
      {{"address", address},
       {"keptAs", kept.value().string()},
       {"message", "Le fichier de données était illisible : il a été mis de côté sous le nom « " + name +
                       " » et une base neuve a été créée. Les données seront rechargées depuis la plateforme."}});
  return okStatus();
}

void SqlPlugin::logStorageFault(const std::string& address, Connection& connection) const {
  const std::string fault = connection.takeStorageFault();
  if (!fault.empty() && log_) log_->warn("base {}: {}", address, fault);
}

bridge::Json SqlPlugin::notices() const {
  std::lock_guard lock(state_->mutex);
  return state_->notices;
}

// The shared pointer keeps the pool alive if a close removes it from the map during `work`. It is
// declared before the lease, so it is destroyed after it, as the lease's plain owner pointer
// requires. The fault is logged while the connection is still borrowed, before another statement
// can use it.
template <typename Work>
Result<bridge::Json> SqlPlugin::onConnection(const std::string& address, Work work) {
  auto db = loaded(address);
  if (!db) return Error{ErrorCode::NotFound, "database " + address + " not loaded"};
  auto lease = db->borrow();
  if (!lease) return lease.failure();
  auto result = work(*lease.value().connection);
  logStorageFault(address, *lease.value().connection);
  return result;
}

// Answers the pair [rows affected, last insert id]; a batch answers the same shape, with the count
// covering the whole batch.
Result<bridge::Json> SqlPlugin::execute(const std::string& address, const std::string& query,
                                        const bridge::Json& values) {
  return onConnection(address, [&](Connection& c) -> Result<bridge::Json> {
    auto r = c.execute(query, values);
    if (!r) return r.failure();
    return bridge::Json::array({r.value().rowsAffected, r.value().lastInsertId});
  });
}

Result<bridge::Json> SqlPlugin::executeBatch(const std::string& address, const std::vector<std::string>& queries,
                                             const bridge::Json& statements) {
  return onConnection(address, [&](Connection& c) -> Result<bridge::Json> {
    auto r = c.executeBatch(queries, statements);
    if (!r) return r.failure();
    return bridge::Json::array({r.value().rowsAffected, r.value().lastInsertId});
  });
}

Result<bridge::Json> SqlPlugin::select(const std::string& address, const std::string& query,
                                       const bridge::Json& values) {
  return onConnection(address, [&](Connection& c) { return c.select(query, values); });
}

Result<bool> SqlPlugin::close(const std::string& address) {
  std::shared_ptr<Database> db;
  {
    std::lock_guard lock(state_->mutex);
    auto it = state_->databases.find(address);
    if (it == state_->databases.end()) return Error{ErrorCode::NotFound, "database " + address + " not loaded"};
    db = it->second;
    state_->databases.erase(it);
  }
  db->closeAll();  // connections still lent out close when they come back
  return true;
}

// Empties the map in one swap, so statements arriving afterwards get NotFound, then closes the
// pools without the state's mutex. Unlike close, it succeeds even when nothing is loaded.
Result<bool> SqlPlugin::closeAll() {
  std::map<std::string, std::shared_ptr<Database>> all;
  {
    std::lock_guard lock(state_->mutex);
    all.swap(state_->databases);
  }
  for (auto& [address, db] : all) db->closeAll();
  return true;
}

void registerSqlPlugin(bridge::Router& router, SqlPlugin& plugin) {
  using bridge::ArgKind;
  using bridge::Json;
  using bridge::Outcome;
  const std::vector<bridge::ArgSpec> statement = {
      {"db", ArgKind::Text}, {"query", ArgKind::Text}, {"values", ArgKind::JsonArray}};
  router.add({.name = "sql.load", .args = {{"db", ArgKind::Text}}, .handler = [&plugin](const Json& a) -> Outcome {
                auto r = plugin.load(a["db"].get<std::string>());
                if (!r) return r.failure();
                return Json(r.value());
              }});
  router.add({.name = "sql.execute", .args = statement, .handler = [&plugin](const Json& a) -> Outcome {
                return plugin.execute(a["db"].get<std::string>(), a["query"].get<std::string>(), a["values"]);
              }});
  router.add({.name = "sql.execute_batch",
              .args = {{"db", ArgKind::Text}, {"queries", ArgKind::TextList}, {"statements", ArgKind::JsonArray}},
              .handler = [&plugin](const Json& a) -> Outcome {
                auto queries = a["queries"].get<std::vector<std::string>>();
                const Json& statements = a["statements"];
                // Connection::executeBatch indexes `queries` and reads both elements without
                // checking, so every pair is verified before anything runs. With two queries, [1,
                // []] passes while [2, []], [-1, []] and [0] are refused, and the error names the
                // position of the first bad statement.
                for (std::size_t i = 0; i < statements.size(); ++i) {
                  const Json& s = statements[i];
                  const bool ok = s.is_array() && s.size() == 2 && s[0].is_number_integer() &&
                                  s[0].get<std::int64_t>() >= 0 &&
                                  static_cast<std::size_t>(s[0].get<std::int64_t>()) < queries.size() && s[1].is_array();
                  if (!ok)
                    return Error{ErrorCode::InvalidArgument, "invalid args `statements` for command `sql.execute_batch`: statement " +
                                 std::to_string(i) + " must be [query index, values]"};
                }
                return plugin.executeBatch(a["db"].get<std::string>(), queries, statements);
              }});
  router.add({.name = "sql.select", .args = statement, .handler = [&plugin](const Json& a) -> Outcome {
                return plugin.select(a["db"].get<std::string>(), a["query"].get<std::string>(), a["values"]);
              }});
  router.add({.name = "sql.notices", .handler = [&plugin](const Json&) -> Outcome { return plugin.notices(); }});
  router.add({.name = "sql.close", .args = {{"db", ArgKind::OptionalText}}, .handler = [&plugin](const Json& a) -> Outcome {
                auto r = a["db"].is_null() ? plugin.closeAll() : plugin.close(a["db"].get<std::string>());
                if (!r) return r.failure();
                return Json(r.value());
              }});
}

}  // namespace vorena::plugins
