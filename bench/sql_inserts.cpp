// Baseline for the bridge's per-statement cost: the same single-row inserts straight into a
// WAL database in C++, one statement per commit (autocommit) and all in one transaction.
// Usage: sql-inserts <count>; prints {"autocommitPerSecond":…,"transactionPerSecond":…}.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "plugins/sql/sqlite_connection.hpp"

using vorena::plugins::sql::Connection;
using vorena::plugins::sql::Json;
namespace fs = std::filesystem;

namespace {

// Runs the same loop for both measurements: whether each insert commits alone depends on the
// transaction the caller has open. `offset` continues the numbering, so with 5000 rows the second
// run writes 5000 to 9999.
double insertsPerSecond(Connection& db, int count, int offset) {
  auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    int n = offset + i;
    auto r = db.execute("INSERT INTO bench_inserts (a, b, c) VALUES (?, ?, ?)",
                        Json::array({n, "ligne " + std::to_string(n), n * 1.5}));
    if (!r) {
      std::cerr << r.error() << "\n";
      std::exit(1);
    }
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // 5000 inserts in 0.25 s give 20000 per second.
  return count / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 5000;
  // The process id keeps simultaneous runs in separate folders.
  fs::path dir = fs::temp_directory_path() / ("vorena-sql-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  double autocommit = 0, transaction = 0;
  {
    // The inner block ends the connection's life before remove_all deletes the database folder
    // under it.
    auto db = Connection::open(dir / "bench.db");
    if (!db) {
      std::cerr << db.error() << "\n";
      return 1;
    }
    Connection& c = *db.value();
    c.exec("PRAGMA journal_mode=WAL; CREATE TABLE bench_inserts (a INTEGER, b TEXT, c REAL);");
    autocommit = insertsPerSecond(c, count, 0);
    // The clock runs inside insertsPerSecond, so BEGIN and COMMIT fall outside the measured time.
    c.exec("BEGIN;");
    transaction = insertsPerSecond(c, count, count);
    c.exec("COMMIT;");
  }
  fs::remove_all(dir);
  std::cout << Json{{"autocommitPerSecond", autocommit}, {"transactionPerSecond", transaction}, {"count", count}}.dump()
            << std::endl;
  return 0;
}
