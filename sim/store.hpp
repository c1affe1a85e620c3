#pragma once
// The simulator's state in its own SQLite file: records of every company as JSON snapshots,
// a per-company change sequence that feeds the pull API, and a small key/value space for
// the modules (tokens, codes, applied operations, what was received).
//
// Thread-safe: every access goes through `transact`, which holds the store's mutex and runs
// the function inside one SQLite transaction (rolled back if it throws).
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorena::sim {

using Json = nlohmann::ordered_json;

struct Change {
  std::int64_t seq;
  std::string entity;
  std::string entityId;
  std::string opType;  // "create", "update" or "delete"
  std::int64_t changedAt;
  std::string snapshot;  // JSON text as stored, empty for deletes (served as it is)
};

struct Record {
  std::string company;
  std::string id;
  Json data;
};

class Tx {
 public:
  explicit Tx(sqlite3* db) : db_(db) {}

  std::optional<Json> get(const std::string& company, const std::string& entity, const std::string& id);
  // Live records of one entity of a company, by id.
  std::vector<Json> list(const std::string& company, const std::string& entity);
  // Live records of one entity across every company.
  std::vector<Record> listAll(const std::string& entity);
  std::vector<std::string> companies();

  // Writes the snapshot and appends a change with the company's next number; returns it.
  // `opType` defaults to "create" for a new record and "update" otherwise.
  std::int64_t put(const std::string& company, const std::string& entity, const std::string& id,
                   const Json& snapshot, const std::string& opType = "");
  // Marks the record deleted and appends a "delete" change; 0 when there was nothing to delete.
  std::int64_t remove(const std::string& company, const std::string& entity, const std::string& id);

  // The number of the record's last change (deleted or not); 0 when it was never written.
  std::int64_t seqOf(const std::string& company, const std::string& entity, const std::string& id);

  // Changes of one entity with a number above `after`, ascending, at most `limit`.
  std::vector<Change> changes(const std::string& company, const std::string& entity, std::int64_t after, int limit);
  std::int64_t lastSeq(const std::string& company);

  std::optional<Json> kv(const std::string& ns, const std::string& key);
  void setKv(const std::string& ns, const std::string& key, const Json& value);
  void eraseKv(const std::string& ns, const std::string& key);
  std::vector<std::pair<std::string, Json>> kvList(const std::string& ns);


 private:
  friend class BulkWriter;
  sqlite3* db_;
};

// Writes many new records of one company and their "create" changes, with the statements `put`
// uses prepared once (the generator writes tens of thousands). Inside the transaction of the Tx
// it is made from, on its thread; `finish` records the company's last change number.
class BulkWriter {
 public:
  BulkWriter(Tx& tx, std::string company);
  ~BulkWriter();
  BulkWriter(const BulkWriter&) = delete;
  BulkWriter& operator=(const BulkWriter&) = delete;

  void add(const std::string& entity, const std::string& id, const Json& snapshot);
  void finish();

 private:
  struct Statements;
  sqlite3* const db_;
  std::unique_ptr<Statements> statements_;
  const std::string company_;
  std::int64_t seq_;
  const std::int64_t now_;
};

class Store {
 public:
  // Opens (creating) the state file; `reset` wipes everything first.
  Store(const std::filesystem::path& file, bool reset);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  template <typename F>
  auto transact(F&& f) {
    std::lock_guard lock(mutex_);
    exec("BEGIN IMMEDIATE;");
    Tx tx(db_);
    try {
      if constexpr (std::is_void_v<decltype(f(tx))>) {
        f(tx);
        exec("COMMIT;");
      } else {
        auto result = f(tx);
        exec("COMMIT;");
        return result;
      }
    } catch (...) {
      exec("ROLLBACK;");
      throw;
    }
  }

  // Removes every record, change and key (used by reset and before seeding).
  void wipe();
  bool empty();

 private:
  void exec(const char* sql);
  std::mutex mutex_;
  sqlite3* db_ = nullptr;
};

std::int64_t nowMs();

}  // namespace vorena::sim
