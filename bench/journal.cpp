// The fiscal journal at a busy till's size: a year of about 100 000 records (137 sales a day,
// each with its payment record, a Z every day, a month closing every 30 days), then
//   - the full check of the chain (target: at most 1 s), then the check at start with nothing
//     new since the last one,
//   - the export of that year's archive, signed and written (target: at most 5 s),
//   - a sale's batch through the SQL plugin with and without its two records (target: p95 of
//     the difference within 2 ms).
// Usage: journal-bench [sales per day] [sale batches]; prints one JSON line.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <unistd.h>

#include "journal/archive.hpp"
#include "journal/journal_verifier.hpp"
#include "journal_builder.hpp"
#include "platform/memory_keychain.hpp"
#include "platform/private_files.hpp"
#include "plugins/sql/migration_runner.hpp"
#include "plugins/sql/sql_plugin.hpp"
#include "plugins/sql/sqlite_connection.hpp"

using namespace vorena;
using bridge::Json;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Reads the steady clock, so a change of the system time during a run cannot distort a figure; the
// result keeps fractions of a millisecond.
double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Ends the whole run with exit code 1 at the first failed step, so no timing is printed for work
// that did not complete.
void check(const Status& s, const char* what) {
  if (!s) {
    std::cerr << what << ": " << s.error() << "\n";
    std::exit(1);
  }
}

// Takes its own copy of the samples, as sorting would otherwise reorder the caller's list. The
// rank is p times the count, rounded down: 300 samples at 0.5 give index 150, the 151st smallest.
// The min keeps p = 1 on the last sample instead of one past it.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  const int salesPerDay = argc > 1 ? std::atoi(argv[1]) : 137;
  const int batches = argc > 2 ? std::atoi(argv[2]) : 300;
  // The process id in the name keeps two runs at the same time from sharing a database.
  fs::path dir = fs::temp_directory_path() / ("vorena-journal-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "vorena.db";
  platform::MemoryKeychain keychain;
  // The same key object serves the builder below and the signature on the archive later.
  journal::TillKey key(keychain);
  // Unix milliseconds for midnight UTC on 1 January 2026, and the length of a day in the same
  // unit.
  const std::int64_t yearStart = 1767225600000, day = 24LL * 3600 * 1000;

  std::int64_t records = 0;
  double buildMs = 0;
  {
    auto c = plugins::sql::Connection::open(file);
    // Turns the connection's result into the plain Status that check() takes; the same pattern
    // recurs below for other result types.
    check(c.ok() ? okStatus() : Status(c.failure()), "open");
    plugins::sql::Connection& db = *c.value();
    check(plugins::sql::applyMigrations(db, plugins::sql::vorenaMigrations()), "migrations");
    // The whole year goes into one transaction, so the build pays for a single commit rather than
    // one for each record.
    check(db.exec("BEGIN"), "begin");
    test::JournalBuilder journal(
        [&db](const std::vector<std::string>& queries, const Json& statements) -> Status {
          // Each statement is a pair: an index into the queries, then the parameters to bind. The
          // first failure stops the batch and goes back to the builder. The batches given to the
          // plugin further down have the same shape.
          for (const auto& s : statements) {
            auto r = db.execute(queries[s[0].get<std::size_t>()], s[1]);
            if (!r) return r.failure();
          }
          return okStatus();
        },
        key);
    auto started = Clock::now();
    for (int d = 0; d < 365; ++d) {
      // Puts the clock at 08:00 UTC on day d before that day's first sale.
      journal.clock = yearStart + d * day + 8 * 3600 * 1000;
      // Amounts cycle through 40 values, from 5 up to 53.75.
      for (int i = 0; i < salesPerDay; ++i) check(journal.sale(5 + (i % 40) * 1.25), "sale");
      check(journal.z(), "z");
      // True on days 29, 59 and so on up to 359, which gives twelve closings named 2026-1 to
      // 2026-12. The last five days of the year fall after the twelfth.
      if (d % 30 == 29) check(journal.period("month", "2026-" + std::to_string(d / 30 + 1)), "month");
    }
    check(db.exec("COMMIT"), "commit");
    buildMs = msSince(started);
    // The database started empty, so the last sequence number serves as the record count that the
    // full check must reach.
    records = journal.lastSeq;
  }

  double verifyMs = 0;
  {
    auto db = journal::openReadOnly(file.string());
    check(db.ok() ? okStatus() : Status(db.failure()), "open read-only");
    auto started = Clock::now();
    auto v = journal::verifyChain(db.value(), {"co-1", "T1"}, true);
    verifyMs = msSince(started);
    // The count is compared too: a check that passed after reading only part of the chain would
    // otherwise show up as a fast one.
    if (!v || !v.value().ok || v.value().checked != records) {
      std::cerr << "verify: " << (v ? v.value().message : v.error()) << "\n";
      return 1;
    }
    // This is a plain SQLite handle, which the caller must close itself.
    sqlite3_close_v2(db.value());
    // Where that check ended, as the command keeps it, for the check at each start.
    auto c = plugins::sql::Connection::open(file);
    check(c.ok() ? okStatus() : Status(c.failure()), "reopen");
    // Stores the sequence number and hash that the full check ended on. The next block expects to
    // start from this row and find no record left to check.
    check(c.value()->execute("INSERT INTO fiscal_journal_checkpoints (company_id, device_code, seq, hash) VALUES ('co-1', 'T1', ?, ?)",
                             Json::array({v.value().lastSeq, v.value().lastHash}))
              .ok()
              ? okStatus()
              : Status(Error{ErrorCode::Failed, "checkpoint"}),
          "checkpoint");
  }

  // The check at start: nothing new since the checkpoint.
  double startCheckMs = 0;
  {
    auto db = journal::openReadOnly(file.string());
    auto started = Clock::now();
    auto v = journal::verifyChain(db.value(), {"co-1", "T1"}, false);
    startCheckMs = msSince(started);
    sqlite3_close_v2(db.value());
    // Any count other than 0 means the check went over records again, so its time would not be
    // that of a start with nothing new.
    if (!v || !v.value().ok || v.value().checked != 0) {
      std::cerr << "start check: " << (v ? v.value().message + " / " + std::to_string(v.value().checked) : v.error()) << "\n";
      return 1;
    }
  }

  double exportMs = 0;
  std::size_t archiveBytes = 0;
  {
    // The timing covers opening the database, getting the public key, reading the lines, signing
    // and writing the file.
    auto started = Clock::now();
    auto db = journal::openReadOnly(file.string());
    auto k = key.publicKey();
    auto lines = journal::archiveLines(db.value(), {"co-1", "T1"}, yearStart, yearStart + 365 * day, k.value(), 0);
    sqlite3_close_v2(db.value());
    // Stops on an error as well as on a result that succeeded but holds no archive.
    if (!lines || !lines.value()) return 1;
    // The signature is made over the text before its own line is appended. Reversing these two
    // steps would sign a text that already contains a signature line.
    auto s = key.sign(lines.value()->text);
    lines.value()->text += journal::signatureLine(s.value().signature);
    check(platform::replaceFilePrivately(dir / "year.jsonl", lines.value()->text), "write");
    exportMs = msSince(started);
    archiveBytes = lines.value()->text.size();
  }

  // Through the plugin as the UI's batches go: each its own transaction, committed to the disk.
  std::vector<double> without, with;
  {
    plugins::SqlPlugin sql(dir, {{plugins::kDatabaseAddress, plugins::sql::vorenaMigrations()}});
    check(sql.load(plugins::kDatabaseAddress).ok() ? okStatus() : Status(Error{ErrorCode::Failed, "load"}), "load");
    const std::vector<std::string> queries = {
        "INSERT INTO orders (id, company_id, shop_id, reference, amount, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
        "INSERT INTO payments (id, order_id, company_id, shop_id, method, amount, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        journal::kAppendRecord};
    // One fixed body, made outside the loop, gives the journaled batches the same amount of data
    // and keeps its making out of the timings.
    const std::string sampleBody = R"({"at":1,"by_rate":[{"amount":2,"base":10,"name":"TVA 20 %","rate":20}],"cashier":"u-1","cashier_name":"Alice","currency":"EUR","customer":null,"customer_name":null,"discount_total":0,"lines":[{"quantity":1,"title":"Café","total":12,"unit_price":12,"variant_id":"v-1"}],"order_id":"x","payments":[{"amount":12,"label":"Espèces","method":"cash"}],"reference":"#POS_T1_x","subtotal":12,"tax_total":2,"till":"T1","total":12})";
    // The two kinds alternate, even without records and odd with them, so a slow spell of the disk
    // or a growing file weighs on both alike. Each list ends with `batches` samples.
    for (int i = 0; i < 2 * batches; ++i) {
      const bool journaled = i % 2 == 1;
      const std::string id = "bench-" + std::to_string(i), ref = "#POS_T9_" + std::to_string(i);
      // Day 366 lies past the year built above, and adding i gives each batch its own millisecond.
      const std::int64_t at = yearStart + 366 * day + i;
      // The leading 0, 1 and 2 are positions in `queries`. A plain batch has two statements; a
      // journaled one adds two appends, for the sale and its payment.
      Json statements = Json::array({Json::array({0, Json::array({id, "co-1", "shop-1", ref, 12, at, at})}),
                                     Json::array({1, Json::array({"p-" + id, id, "co-1", "shop-1", "cash", 12, at, at})})});
      if (journaled) {
        statements.push_back(Json::array({2, Json::array({"co-1", "T1", at, "sale", sampleBody})}));
        statements.push_back(Json::array({2, Json::array({"co-1", "T1", at, "payment", R"({"amount":12,"order_id":"x"})"})}));
      }
      // Starts once the statements are ready, so only the plugin's work is measured.
      auto started = Clock::now();
      auto r = sql.executeBatch(plugins::kDatabaseAddress, queries, statements);
      (journaled ? with : without).push_back(msSince(started));
      if (!r) {
        std::cerr << "batch: " << r.error() << "\n";
        return 1;
      }
    }
  }
  // Runs after the plugin's block has ended, so the plugin is destroyed before its folder is
  // deleted.
  fs::remove_all(dir);
  // The targets are not enforced: the exit code is 0 however slow the figures. The cost of the
  // records is read by subtracting "without" from "with".
  std::cout << Json{{"records", records},
                    {"buildMs", buildMs},
                    {"verifyMs", verifyMs},
                    {"startCheckMs", startCheckMs},
                    {"exportMs", exportMs},
                    {"archiveBytes", archiveBytes},
                    {"saleBatchP50Ms", {{"without", percentile(without, 0.5)}, {"with", percentile(with, 0.5)}}},
                    {"saleBatchP95Ms", {{"without", percentile(without, 0.95)}, {"with", percentile(with, 0.95)}}}}
                   .dump()
            << std::endl;
  return 0;
}
