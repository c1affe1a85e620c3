// The floor for writing what an initial sync writes: every row of a synced database copied
// into a freshly migrated empty one in a single transaction (INSERT … SELECT over an attached
// copy of the source). Usage: sync-floor <source.db>; prints {"ms":…,"rows":…,"tables":{…}}.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <unistd.h>

#include "plugins/sql/migration_list.hpp"
#include "plugins/sql/migration_runner.hpp"
#include "plugins/sql/sqlite_connection.hpp"

using vorena::plugins::sql::Connection;
using vorena::plugins::sql::Json;
namespace fs = std::filesystem;
namespace sql = vorena::plugins::sql;

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::cerr << "sync-floor: " << what << "\n";
  std::exit(1);
}

template <typename T>
T must(vorena::Result<T> r, const char* what) {
  if (!r) fail(std::string(what) + ": " + r.error());
  return std::move(r.value());
}

void must(vorena::Status s, const char* what) {
  if (!s) fail(std::string(what) + ": " + s.error());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) fail("usage: sync-floor <source.db>");
  const fs::path source = argv[1];
  const fs::path dir = fs::temp_directory_path() / ("vorena-sync-floor-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path copy = dir / "copy.db";
  Json tables = Json::object();
  std::int64_t rows = 0;
  double ms = 0;
  {
    // A consistent copy, whatever state the source's write-ahead log is in.
    auto src = must(Connection::open(source), "open source");
    must(src->execute("VACUUM INTO ?", Json::array({copy.string()})), "copy source");
  }
  {
    auto db = must(Connection::open(dir / "fresh.db"), "open fresh database");
    must(db->exec("PRAGMA journal_mode=WAL;"), "WAL");
    must(sql::applyMigrations(*db, sql::vorenaMigrations()), "migrate");
    must(db->execute("ATTACH DATABASE ? AS src", Json::array({copy.string()})), "attach");
    // The catalogue's search index is built after the sync, from these rows: not part of them.
    Json names = must(db->select("SELECT name FROM src.sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                                 "AND name <> ? AND name <> '_catalogue_search' AND name NOT LIKE 'product\\_search%' ESCAPE '\\' "
                                 "AND name NOT LIKE 'variant\\_search%' ESCAPE '\\' ORDER BY name",
                                 Json::array({sql::kLedgerTable})),
                      "list tables");
    for (const auto& row : names) {
      const auto name = row["name"].get<std::string>();
      tables[name] = must(db->select("SELECT COUNT(*) AS n FROM src.\"" + name + "\"", Json::array()), "count")[0]["n"];
      rows += tables[name].get<std::int64_t>();
    }
    auto started = std::chrono::steady_clock::now();
    must(db->exec("BEGIN"), "begin");
    for (const auto& row : names) {
      const auto name = row["name"].get<std::string>();
      must(db->exec("INSERT INTO main.\"" + name + "\" SELECT * FROM src.\"" + name + "\""), name.c_str());
    }
    must(db->exec("COMMIT"), "commit");
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  }
  fs::remove_all(dir);
  std::cout << Json{{"ms", ms}, {"rows", rows}, {"tables", tables}}.dump() << std::endl;
  return 0;
}
