/*
 * Runs the host's SQL plugin against real SQLite files in a temporary folder and checks what it
 * answers and what it leaves on disk. SqlFixture holds the folder and the plugin that the tests
 * share; a test calls load() before it sends statements, and the plugin is destroyed before its
 * folder is removed. SqlGuardFixture adds a live write-ahead log, and SqlStorageFixture a single
 * connection and a log file. Connections opened directly with sql::Connection stand for another
 * program, or prepare and inspect the file without the plugin. Some tests go through the bridge's
 * router instead, to check the commands as the page calls them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "host_fixture.hpp"
#include "plugins/sql/migration_runner.hpp"
#include "plugins/sql/sql_plugin.hpp"
#include "plugins/sql/sqlite_connection.hpp"
#include "plugins/sql/unreadable_file.hpp"

using namespace vorena;
using namespace vorena::plugins;
using vorena::bridge::Json;
namespace fs = std::filesystem;

namespace {

const std::string kAddress = kDatabaseAddress;

// The order of the two members matters: makePlugin() reads config, so config must be initialised
// first. A test that assigns plugin = makePlugin() plays the next start of the program on the same
// folder.
struct SqlFixture : ::testing::Test {
  // The last two folders do not exist yet, so load() has to create them.
  fs::path config = test::freshTempDir("sql") / "nested" / "com.vorena.desktop";
  std::unique_ptr<SqlPlugin> plugin = makePlugin();

  // The list belongs to kAddress alone; another address has no migrations unless
  // migrateEveryAddress() is called.
  std::unique_ptr<SqlPlugin> makePlugin(std::vector<sql::Migration> list = sql::vorenaMigrations()) {
    return std::make_unique<SqlPlugin>(config, std::map<std::string, std::vector<sql::Migration>>{{kAddress, list}});
  }
  // The plugin goes first, so that its connections are closed before their files are deleted. Two
  // levels up from config is the temporary folder itself, in SqlStorageFixture too.
  void TearDown() override {
    plugin.reset();
    fs::remove_all(config.parent_path().parent_path());
  }
  // A refused query marks the test as failed and gives an empty array, so the caller's comparison
  // still runs. Tests that expect a refusal call plugin->select() themselves.
  Json select(const std::string& q, Json values = Json::array()) {
    auto r = plugin->select(kAddress, q, values);
    EXPECT_TRUE(r.ok()) << q << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? r.value() : Json::array();
  }
  // The first element of the answer is the number of rows changed.
  Json exec(const std::string& q, Json values = Json::array()) {
    auto r = plugin->execute(kAddress, q, values);
    EXPECT_TRUE(r.ok()) << q << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? r.value() : Json();
  }
  // A database brought to `version` by the first migrations of the list, outside the plugin.
  void migrateTo(std::int64_t version) {
    // The connection made here closes on return, so the plugin finds the file free. The ASSERTs
    // leave only this helper: the calling test goes on, already marked as failed.
    fs::create_directories(config);
    auto db = sql::Connection::open(config / "vorena.db");
    ASSERT_TRUE(db.ok());
    std::vector<sql::Migration> prefix;
    for (const auto& m : sql::vorenaMigrations())
      if (m.version <= version) prefix.push_back(m);
    ASSERT_TRUE(sql::applyMigrations(*db.value(), prefix).ok());
  }
  // Reads the main file alone; rows still in a -wal file are not in it. A missing file gives an
  // empty string.
  std::string fileBytes() {
    std::ifstream in(config / "vorena.db", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  std::string ledger() { return sql::kLedgerTable; }
};

TEST_F(SqlFixture, FreshInstallationAppliesEveryMigrationInOrder) {
  // Guards the premise: the folder must be absent, or the test would not show that load() creates
  // it.
  ASSERT_FALSE(fs::exists(config));
  auto loaded = plugin->load(kAddress);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded.value(), kAddress);
  EXPECT_TRUE(fs::is_regular_file(config / "vorena.db"));

  Json rows = select("SELECT version, description, success, checksum, execution_time FROM " + ledger() + " ORDER BY version");
  const auto& list = sql::vorenaMigrations();
  // The number of migrations is fixed here on purpose of the comparison below: adding one means
  // changing both counts, and the descriptions at the end are worth extending.
  ASSERT_EQ(list.size(), 21u);
  ASSERT_EQ(rows.size(), 21u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Versions run from 1 without a gap, so the entry at index i is migration i + 1: list[2] below
    // is migration 3.
    EXPECT_EQ(rows[i]["version"], static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(rows[i]["description"], list[i].description);
    EXPECT_EQ(rows[i]["success"], true);
    // The ledger keeps the SHA-384 of the script, 48 bytes, which a query returns as an array of
    // numbers from 0 to 255. Without the cast, a byte such as 0xff could compare as -1 where char
    // is signed.
    std::string sum = sql::sha384(list[i].script);
    ASSERT_EQ(rows[i]["checksum"].size(), 48u);
    for (std::size_t b = 0; b < 48; ++b) EXPECT_EQ(rows[i]["checksum"][b], static_cast<unsigned char>(sum[b]));
    EXPECT_GE(rows[i]["execution_time"].get<std::int64_t>(), 0);
  }
  EXPECT_EQ(list[2].description, "create customers table");
  EXPECT_EQ(list[16].description, "scope pull cursors by company and track local identity");
  EXPECT_EQ(list[17].description, "index product barcodes");
  EXPECT_EQ(list[18].description, "day reports and order taxes");
  EXPECT_EQ(list[19].description, "catalogue search index");
  EXPECT_EQ(list[20].description, "fiscal journal and period closings");
}

TEST_F(SqlFixture, SecondLoadAppliesNothing) {
  ASSERT_TRUE(plugin->load(kAddress).ok());
  // Whole rows are compared, execution times included, so a migration that ran again and rewrote
  // its row would be likely to show even with the same number of rows.
  Json before = select("SELECT * FROM " + ledger());
  ASSERT_TRUE(plugin->load(kAddress).ok());
  // A new plugin (next start of the program) finds everything applied too.
  plugin = makePlugin();
  ASSERT_TRUE(plugin->load(kAddress).ok());
  EXPECT_EQ(select("SELECT * FROM " + ledger()), before);
}

TEST_F(SqlFixture, DatabaseAtSixteenGetsTheLaterMigrations) {
  // The state of an installation that stopped at version 16; migrations 17 and later remain for
  // load() to apply.
  migrateTo(16);
  {
    auto db = sql::Connection::open(config / "vorena.db");
    // One row that the later migrations drop and one that they must keep.
    ASSERT_TRUE(db.value()->exec("INSERT INTO _sync_state (entity, cursor) VALUES ('shops', '991');"
                                 "INSERT INTO products (id, shop_id, title) VALUES ('p1', 's1', 'Café');").ok());
  }
  ASSERT_TRUE(plugin->load(kAddress).ok());
  EXPECT_EQ(select("SELECT COUNT(*) AS n FROM " + ledger())[0]["n"], static_cast<std::int64_t>(sql::vorenaMigrations().size()));
  // Migration 17 ties the cursors to a company. The old cursor had none, so it does not survive,
  // while the product below does.
  EXPECT_EQ(select("SELECT COUNT(*) AS n FROM _sync_state")[0]["n"], 0);
  Json columns = select("SELECT name FROM pragma_table_info('_sync_state')");
  EXPECT_EQ(columns, Json::parse(R"([{"name":"company_id"},{"name":"entity"},{"name":"cursor"}])"));
  EXPECT_EQ(select("SELECT COUNT(*) AS n FROM sqlite_master WHERE name = '_local_identity'")[0]["n"], 1);
  EXPECT_EQ(select("SELECT COUNT(*) AS n FROM sqlite_master WHERE name = 'idx_products_barcode'")[0]["n"], 1);
  EXPECT_EQ(select("SELECT id, title FROM products"), Json::parse(R"([{"id":"p1","title":"Café"}])"));
}

// Each tampering touches the ledger alone, and the load has to notice it before it applies
// migration 11.
TEST_F(SqlFixture, LedgerProblemsFailTheLoadAndChangeNothing) {
  struct Case {
    std::string name;
    std::string tamper;  // run against a database at version 10
    std::string error;
  };
  const std::string l = sql::kLedgerTable;
  std::vector<Case> cases = {
      {"modified script", "UPDATE " + l + " SET checksum = zeroblob(48) WHERE version = 4",
       "migration 4 was previously applied but has been modified"},
      {"half applied", "UPDATE " + l + " SET success = FALSE WHERE version = 9",
       "migration 9 is partially applied; fix and remove row from " + l},
      {"unknown version", "INSERT INTO " + l + " (version, description, success, checksum, execution_time) VALUES (99, 'x', TRUE, zeroblob(48), 1)",
       "migration 99 was previously applied but is missing in the resolved migrations"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder is emptied for each case, and the plugin of the previous case must let go of the
    // file before that.
    plugin.reset();
    fs::remove_all(config);
    migrateTo(10);
    {
      auto db = sql::Connection::open(config / "vorena.db");
      ASSERT_TRUE(db.value()->exec(c.tamper).ok());
    }
    // Read after the tampering, so that the comparison below covers only what the failed load did.
    std::string before = fileBytes();
    plugin = makePlugin();
    auto r = plugin->load(kAddress);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(fileBytes(), before);
    // Not loaded after a failed load.
    EXPECT_EQ(plugin->select(kAddress, "SELECT 1", Json::array()).error(), "database " + kAddress + " not loaded");
  }
}

TEST_F(SqlFixture, MigrationEightAgainstAnExistingMediaCacheFailsAsAWhole) {
  migrateTo(7);
  {
    auto db = sql::Connection::open(config / "vorena.db");
    // Migration 8 creates a table of this name as well, so it fails on that statement after others
    // have already run.
    ASSERT_TRUE(db.value()->exec("CREATE TABLE media_cache (url TEXT);").ok());
  }
  auto r = plugin->load(kAddress);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("error returned from database:", 0), 0u) << r.error();
  EXPECT_NE(r.error().find("media_cache"), std::string::npos) << r.error();

  auto db = sql::Connection::open(config / "vorena.db");
  auto max = db.value()->select("SELECT MAX(version) AS v, COUNT(*) AS n FROM " + ledger(), Json::array());
  // Highest version and row count are both 7: migration 8 left no row, not even one marked as
  // unsuccessful.
  EXPECT_EQ(max.value()[0]["v"], 7);
  EXPECT_EQ(max.value()[0]["n"], 7);
  // The product columns that precede the failing statement were rolled back too.
  auto cols = db.value()->select("SELECT COUNT(*) AS n FROM pragma_table_info('products') WHERE name = 'image_url'", Json::array());
  EXPECT_EQ(cols.value()[0]["n"], 0);
}

// Eight threads load the same address on one plugin. Whichever comes first does the work; the
// others must wait for it or find it done, and succeed all the same.
TEST_F(SqlFixture, ConcurrentLoadsApplyEachMigrationOnce) {
  std::vector<std::future<Result<std::string>>> loads;
  for (int i = 0; i < 8; ++i)
    loads.push_back(std::async(std::launch::async, [this] { return plugin->load(kAddress); }));
  for (auto& f : loads) {
    auto r = f.get();
    EXPECT_TRUE(r.ok()) << r.error();
  }
  EXPECT_EQ(select("SELECT COUNT(*) AS n FROM " + ledger())[0]["n"], static_cast<std::int64_t>(sql::vorenaMigrations().size()));
}

// Values go in as JSON and come back by the declared type of their column. The rows are told apart
// by rowid, so the order of the inserts matters to the comparisons.
TEST_F(SqlFixture, BindingAndConversion) {
  ASSERT_TRUE(plugin->load(kAddress).ok());
  exec("CREATE TABLE t (txt TEXT, num INTEGER, r REAL, b BLOB, flag BOOLEAN, d DATETIME, j JSON)");
  // The number 5 is bound as a floating-point value. The TEXT column therefore stores "5.0", while
  // the INTEGER column turns it back into 5.
  auto inserted = exec("INSERT INTO t (txt, num, r) VALUES (?, ?, ?)", Json::parse(R"([5, 5, 2.5])"));
  EXPECT_EQ(inserted, Json::parse("[1, 1]"));
  // A boolean bound to a TEXT column is stored as the word, and the object on the next line as its
  // compact JSON text.
  exec("INSERT INTO t (txt) VALUES (?)", Json::parse("[true]"));
  exec("INSERT INTO t (txt) VALUES (?)", Json::parse(R"([{"a":[1,2]}])"));
  // The text "12" becomes the number 12 through the INTEGER column's affinity.
  exec("INSERT INTO t (txt, num) VALUES (?, ?)", Json::parse(R"([null, "12"])"));
  exec("INSERT INTO t (b, flag, d) VALUES (x'00ff10', 1, '2026-12-15 10:00:00')");
  Json rows = select("SELECT txt, num, r FROM t WHERE rowid <= 4 ORDER BY rowid");
  EXPECT_EQ(rows, Json::parse(R"([
      {"txt":"5.0","num":5,"r":2.5},
      {"txt":"true","num":null,"r":null},
      {"txt":"{\"a\":[1,2]}","num":null,"r":null},
      {"txt":null,"num":12,"r":null}])"));
  // The blob x'00ff10' comes back as its bytes in decimal. The stored 1 comes back as true because
  // the column is declared BOOLEAN.
  EXPECT_EQ(select("SELECT b, flag, d FROM t WHERE b IS NOT NULL"),
            Json::parse(R"([{"b":[0,255,16],"flag":true,"d":"2026-12-15 10:00:00"}])"));
  // Five rows come from the five inserts above. 1e999 overflows to infinity, which JSON cannot
  // write, so it becomes null.
  EXPECT_EQ(select("SELECT COUNT(*) AS n, 1e999 AS inf FROM t"), Json::parse(R"([{"n":5,"inf":null}])"));
  EXPECT_EQ(select("SELECT * FROM t WHERE txt = 'nothing'"), Json::array());
  EXPECT_EQ(exec("UPDATE t SET txt = 'x' WHERE txt = 'nothing'")[0], 0);
  // A PRAGMA after an insert reports no changes of its own.
  EXPECT_EQ(exec("PRAGMA busy_timeout=5000;")[0], 0);
  // Column order is the result's, not alphabetical.
  Json ordered = select("SELECT 1 AS z, 2 AS a");
  EXPECT_EQ(ordered[0].begin().key(), "z");

  // The value is ordinary text; it is the declared type JSON that has no conversion. The SELECT *
  // above includes this column and passes, since it returns no row to convert.
  exec("INSERT INTO t (j) VALUES ('[1]')");
  auto unsupported = plugin->select(kAddress, "SELECT j FROM t WHERE j IS NOT NULL", Json::array());
  ASSERT_FALSE(unsupported.ok());
  EXPECT_EQ(unsupported.error(), "unsupported datatype: JSON");
}

TEST_F(SqlFixture, StatementErrorsRejectThatCallOnly) {
  ASSERT_TRUE(plugin->load(kAddress).ok());
  // The row that the second case collides with; the last check shows that it kept its name.
  exec("INSERT INTO shops (id, company_id, name) VALUES ('s1', 'c1', 'Rivoli')");
  struct Case { const char* sql; const char* fragment; };
  for (auto [q, fragment] : {Case{"SELEC 1", "syntax error"},
                             Case{"INSERT INTO shops (id, company_id, name) VALUES ('s1', 'c1', 'x')", "UNIQUE"},
                             Case{"INSERT INTO _local_identity (id, company_id) VALUES (2, 'c1')", "CHECK"},
                             Case{"SELECT * FROM missing_table", "no such table"}}) {
    auto r = plugin->execute(kAddress, q, Json::array());
    ASSERT_FALSE(r.ok()) << q;
    // The prefix is followed by SQLite's own message, of which only a fragment is compared.
    EXPECT_EQ(r.error().rfind("error returned from database: ", 0), 0u) << r.error();
    EXPECT_NE(r.error().find(fragment), std::string::npos) << r.error();
    // The statement is the caller's to fix, unlike a full disk or a held database.
    EXPECT_EQ(r.code(), ErrorCode::InvalidArgument) << r.error();
  }
  EXPECT_EQ(select("SELECT name FROM shops"), Json::parse(R"([{"name":"Rivoli"}])"));
}

TEST_F(SqlFixture, AddressesAndLifecycle) {
  // Nothing is loaded implicitly: a statement sent before load() is refused, and the same holds
  // again after close().
  EXPECT_EQ(plugin->execute(kAddress, "SELECT 1", Json::array()).error(), "database sqlite:vorena.db not loaded");
  // A path that climbs, an empty name, a subfolder, another scheme and no scheme at all are
  // refused for their form.
  for (const char* bad : {"sqlite:../escape.db", "sqlite:", "sqlite:a/b.db", "postgres://x", "vorena.db"}) {
    auto r = plugin->load(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error(), std::string("adresse de base de données invalide: ") + bad);
  }
  // Where "../escape.db" would have landed if the name had simply been joined to the folder.
  EXPECT_FALSE(fs::exists(config.parent_path() / "escape.db"));

  ASSERT_TRUE(plugin->load(kAddress).ok());
  ASSERT_TRUE(plugin->close(kAddress).ok());
  auto closed = plugin->select(kAddress, "SELECT 1", Json::array());
  EXPECT_EQ(closed.error(), "database sqlite:vorena.db not loaded");
  EXPECT_EQ(closed.code(), ErrorCode::NotFound);
  // Closing is not final: the same plugin can load the address again.
  ASSERT_TRUE(plugin->load(kAddress).ok());
  EXPECT_EQ(select("SELECT 1 AS one"), Json::parse(R"([{"one":1}])"));
}

TEST_F(SqlFixture, EveryConnectionWaitsForALockInsteadOfFailing) {
  ASSERT_TRUE(plugin->load(kAddress).ok());
  exec("PRAGMA journal_mode=WAL;");
  // A connection outside the plugin plays the other program. BEGIN IMMEDIATE takes the write lock
  // at once and holds it until COMMIT.
  auto holder = sql::Connection::open(config / "vorena.db");
  ASSERT_TRUE(holder.value()->exec("BEGIN IMMEDIATE; INSERT INTO taxes (id, company_id, name) VALUES ('t0', 'c', 'TVA');").ok());
  // Tells the main thread that the writer's thread is running, so that the pause below is not
  // spent on starting it.
  std::promise<void> started;
  auto writer = std::async(std::launch::async, [&] {
    started.set_value();
    return plugin->execute(kAddress, "INSERT INTO taxes (id, company_id, name) VALUES ('t1', 'c', 'TVA 5,5')", Json::array());
  });
  started.get_future().wait();
  // Gives the writer time to meet the lock. The 300 ms must stay well under the plugin's wait, or
  // the write would be refused before the COMMIT.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(holder.value()->exec("COMMIT;").ok());
  auto r = writer.get();
  EXPECT_TRUE(r.ok()) << r.error();
  // Both rows are there: t0 from the holder and t1 from the writer that waited.
  EXPECT_EQ(select("SELECT COUNT(*) AS n FROM taxes")[0]["n"], 2);
}

}  // namespace

namespace {

// The command's form: distinct texts once, then [index, values] per statement.
struct Batch {
  // Each text appears once, in the order of first use. The batch `good` in the next test has four
  // statements but three texts, so its indexes are 0, 0, 1, 2.
  std::vector<std::string> queries;
  Json statements = Json::array();
  // Returns the batch itself, so that calls can be chained.
  Batch& add(const std::string& query, Json values = Json::array()) {
    auto at = std::find(queries.begin(), queries.end(), query);
    // insert() returns an iterator to the new element. The old one cannot be kept, since the
    // vector may have moved its storage.
    if (at == queries.end()) at = queries.insert(queries.end(), query);
    statements.push_back(Json::array({static_cast<std::size_t>(at - queries.begin()), std::move(values)}));
    return *this;
  }
};

// Every batch here works on the same table, so the counts and names expected further down depend
// on the batches before them.
TEST_F(SqlFixture, BatchCommitsEveryStatementOrNone) {
  ASSERT_TRUE(plugin->load(kAddress).ok());
  const std::string insert = "INSERT INTO taxes (id, company_id, name, rate) VALUES (?, 'c', ?, ?)";
  Batch good;
  good.add(insert, {"t1", "TVA", 19.25})
      .add(insert, {"t2", "TVA 5", 5})
      .add("UPDATE taxes SET rate = rate + 1 WHERE id = ?", {"t1"})
      .add("DELETE FROM taxes WHERE id = ?; INSERT INTO taxes (id, company_id, name) VALUES (?, 'c', 'X')", {"t2", "t3"});
  auto r = plugin->executeBatch(kAddress, good.queries, good.statements);
  ASSERT_TRUE(r.ok()) << r.error();
  // Two inserts, one update, then one delete and one insert from the last text make 5. That text
  // holds two statements that share one list of values: the first takes "t2" and the second "t3".
  EXPECT_EQ(r.value()[0], 5);  // rows affected, summed over the list
  EXPECT_EQ(select("SELECT id, rate FROM taxes ORDER BY id"),
            Json::parse(R"([{"id":"t1","rate":20.25},{"id":"t3","rate":null}])"));

  // The third statement breaks the primary key: the two before it must not stay written.
  Batch bad;
  // Had the first two statements stayed, there would be a row t4 and t1 would be named "changé".
  // The third reuses the key t1, and the fourth comes after the failure.
  bad.add(insert, {"t4", "A", 1}).add("UPDATE taxes SET name = 'changé'").add(insert, {"t1", "doublon", 1}).add(insert, {"t5", "B", 1});
  auto failed = plugin->executeBatch(kAddress, bad.queries, bad.statements);
  ASSERT_FALSE(failed.ok());
  // 1555 is SQLite's extended code for a primary key violation.
  EXPECT_EQ(failed.error().rfind("error returned from database: (code: 1555) UNIQUE", 0), 0u) << failed.error();
  EXPECT_EQ(select("SELECT id, name FROM taxes ORDER BY id"),
            Json::parse(R"([{"id":"t1","name":"TVA"},{"id":"t3","name":"X"}])"));

  // A syntax error, and the connection that saw the failure is usable again afterwards.
  Batch syntax;
  syntax.add(insert, {"t6", "C", 1}).add("UPDAT x");
  EXPECT_FALSE(plugin->executeBatch(kAddress, syntax.queries, syntax.statements).ok());
  // Several batches in a row, so that the connection that failed is likely to be taken again. One
  // left inside an open transaction would refuse the next BEGIN.
  for (int i = 0; i < 8; ++i) {
    Batch one;
    one.add(insert, {"n" + std::to_string(i), "N", i});
    ASSERT_TRUE(plugin->executeBatch(kAddress, one.queries, one.statements).ok());
  }
  // t1 and t3 from before, plus n0 to n7.
  EXPECT_EQ(select("SELECT COUNT(*) AS n FROM taxes")[0]["n"], 10);
  // An empty batch is a success that changes no row.
  EXPECT_EQ(plugin->executeBatch(kAddress, {}, Json::array()).value()[0], 0);
}

// The same wait as for a single statement, this time met by the transaction around a batch.
TEST_F(SqlFixture, BatchWaitsForAnotherWriterThenCommits) {
  ASSERT_TRUE(plugin->load(kAddress).ok());
  exec("PRAGMA journal_mode=WAL;");
  auto holder = sql::Connection::open(config / "vorena.db");
  ASSERT_TRUE(holder.value()->exec("BEGIN IMMEDIATE; INSERT INTO taxes (id, company_id, name) VALUES ('t0', 'c', 'TVA');").ok());
  Batch batch;
  batch.add("INSERT INTO taxes (id, company_id, name) VALUES ('t1', 'c', 'x')");
  // The batch is captured by reference, so it has to outlive the writer; writer.get() below ends
  // that use.
  auto writer = std::async(std::launch::async, [&] { return plugin->executeBatch(kAddress, batch.queries, batch.statements); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(holder.value()->exec("COMMIT;").ok());
  auto r = writer.get();
  EXPECT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(select("SELECT COUNT(*) AS n FROM taxes")[0]["n"], 2);
}

TEST_F(SqlFixture, ATestServerGivesEveryAddressTheSchema) {
  // Called before load(), since the migrations are applied there. This address is not in the map
  // given to the plugin, yet it gets the full ledger.
  plugin->migrateEveryAddress(sql::vorenaMigrations());
  ASSERT_TRUE(plugin->load("sqlite:scratch-a.db").ok());
  auto r = plugin->select("sqlite:scratch-a.db", "SELECT COUNT(*) AS n FROM _vorena_migrations", Json::array());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value()[0]["n"], sql::vorenaMigrations().size());
}

// The UI writes its own SQL: nothing it sends may create or write a database file elsewhere.
TEST_F(SqlFixture, StatementsReachingAnotherFileAreRefusedAndWriteNothing) {
  ASSERT_TRUE(plugin->load(kAddress).ok());
  // An existing folder that starts empty: a statement that got through could create its file
  // there, and anything found in it afterwards came from the cases.
  const fs::path away = config.parent_path() / "away";
  fs::create_directories(away);
  const std::string x = (away / "x.db").string();
  struct Case {
    std::string query;
    Json values;
  };
  // The file name comes as a literal, as a bound value, as an expression and as a URI, in either
  // letter case, and behind a harmless first statement. A filter on the text of the query would
  // miss some of these.
  const std::vector<Case> cases = {
      {"ATTACH DATABASE '" + x + "' AS x", Json::array()},
      {"attach '" + x + "' as x", Json::array()},
      {"ATTACH ? AS x", Json::array({x})},
      {"ATTACH '" + away.string() + "/' || 'x.db' AS x", Json::array()},
      {"ATTACH 'file:" + x + "?mode=rwc' AS x", Json::array()},
      {"ATTACH ':memory:' AS m", Json::array()},
      {"VACUUM INTO '" + x + "'", Json::array()},
      {"VACUUM main INTO ?", Json::array({x})},
      {"DETACH DATABASE temp", Json::array()},
      {"SELECT 1; ATTACH '" + x + "' AS x", Json::array()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    // The three ways in must refuse alike, so each query goes through all of them.
    for (const auto& how : {"execute", "select", "batch"}) {
      SCOPED_TRACE(how);
      Result<Json> r = std::string(how) == "execute" ? plugin->execute(kAddress, c.query, c.values)
                       : std::string(how) == "select"
                           ? plugin->select(kAddress, c.query, c.values)
                           : plugin->executeBatch(kAddress, {c.query}, Json::array({Json::array({0, c.values})}));
      ASSERT_FALSE(r.ok());
      // Inside the batch's transaction SQLite refuses any VACUUM before asking.
      if (std::string(how) == "batch" && c.query.rfind("VACUUM", 0) == 0) continue;
      EXPECT_EQ(r.error(), sql::kOtherFilesRefused);
      EXPECT_EQ(r.code(), ErrorCode::Forbidden);
    }
    EXPECT_TRUE(fs::is_empty(away)) << "a file was written";
    // The refusal leaves the connection as it was.
    EXPECT_EQ(select("SELECT COUNT(*) AS n FROM pragma_database_list WHERE name NOT IN ('main', 'temp')")[0]["n"], 0);
  }
  // What the application does still runs: WAL, a plain VACUUM, and SQLite's own errors keep their text.
  exec("PRAGMA journal_mode=WAL");
  // A plain VACUUM attaches a temporary database of its own, so a refusal of every attachment
  // would break it.
  exec("VACUUM");
  exec("INSERT INTO taxes (id, company_id, name) VALUES ('t1', 'c', 'x')");
  EXPECT_EQ(select("SELECT name FROM taxes")[0]["name"], "x");
  auto other = plugin->select(kAddress, "SELECT load_extension('x')", Json::array());
  ASSERT_FALSE(other.ok());
  // A function SQLite itself will not run keeps SQLite's message and code, unlike the host's own
  // refusals above.
  EXPECT_EQ(other.error(), "error returned from database: (code: 1) not authorized");
}

// The live database with 50 committed rows still in its write-ahead log, as a till has it.
struct SqlGuardFixture : SqlFixture {
  // Each insert commits by itself, and together they are too small to trigger SQLite's automatic
  // checkpoint, so the rows are still in the -wal file when a test starts. The size check guards
  // that premise.
  void SetUp() override {
    ASSERT_TRUE(plugin->load(kAddress).ok());
    exec("PRAGMA journal_mode=WAL;");
    for (int i = 0; i < 50; ++i) exec("INSERT INTO taxes (id, company_id, name) VALUES (?, 'c', 'TVA')", {"t" + std::to_string(i)});
    ASSERT_GT(fs::file_size(config / "vorena.db-wal"), 0u);
  }
  // The next start of the program: the file opens, its schema reads, its rows are all there.
  void expectTheDatabaseIntact() {
    // The assignment destroys the old plugin and its connections before the new one opens the
    // file.
    plugin = makePlugin();
    auto loaded = plugin->load(kAddress);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(select("SELECT COUNT(*) AS n FROM taxes")[0]["n"], 50);
    // WAL mode is recorded in the file, so it must outlast the restart.
    EXPECT_EQ(select("PRAGMA journal_mode")[0]["journal_mode"], "wal");
    EXPECT_EQ(select("SELECT COUNT(*) AS n FROM sqlite_master WHERE name = 'taxes' AND sql LIKE 'CREATE TABLE%'")[0]["n"], 1);
    // A notice would mean that the file had been set aside and replaced by a fresh one.
    EXPECT_EQ(plugin->notices(), Json::array());
  }
};

TEST_F(SqlGuardFixture, StatementsReachingMemoryOrDamagingTheFileAreRefused) {
  struct Case {
    std::string query;
    Json values;
    const char* refusal;  // null: SQLite's own refusal
  };
  const std::vector<Case> cases = {
      // A library address out, a forged one in.
      {"SELECT fts3_tokenizer('simple') AS p", Json::array(), sql::kFunctionRefused},
      {"SELECT hex(fts3_tokenizer(?)) AS p", Json::array({"simple"}), sql::kFunctionRefused},
      {"SELECT FTS3_TOKENIZER('forged', x'4141414141414141')", Json::array(), sql::kFunctionRefused},
      {"SELECT fts3_tokenizer(?, x'4141414141414141')", Json::array({"simple"}), sql::kFunctionRefused},
      {"CREATE VIRTUAL TABLE forged USING fts3(x, tokenize=forged)", Json::array(), nullptr},
      // The schema, the journal and the temporary files.
      {"PRAGMA writable_schema=ON", Json::array(), sql::kPragmaRefused},
      {"PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql = 'CREATE TABLE taxes (' WHERE name = 'taxes'", Json::array(), sql::kPragmaRefused},
      {"UPDATE sqlite_master SET sql = 'CREATE TABLE taxes (' WHERE name = 'taxes'", Json::array(), nullptr},
      {"PRAGMA journal_mode=OFF", Json::array(), sql::kPragmaRefused},
      {"pragma main.JOURNAL_MODE = 'delete'", Json::array(), sql::kPragmaRefused},
      {"PRAGMA journal_mode=MEMORY", Json::array(), sql::kPragmaRefused},
      {"PRAGMA temp_store_directory = '/tmp'", Json::array(), sql::kPragmaRefused},
      // Anything else the application never sets.
      {"PRAGMA schema_version = 1", Json::array(), sql::kPragmaRefused},
      {"PRAGMA user_version = 7", Json::array(), sql::kPragmaRefused},
      {"PRAGMA synchronous = OFF", Json::array(), sql::kPragmaRefused},
      {"PRAGMA locking_mode = EXCLUSIVE", Json::array(), sql::kPragmaRefused},
      {"PRAGMA trusted_schema = ON", Json::array(), sql::kPragmaRefused},
      {"PRAGMA cell_size_check = OFF", Json::array(), sql::kPragmaRefused},
      {"SELECT * FROM pragma_writable_schema", Json::array(), sql::kPragmaRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    for (const std::string how : {"execute", "select", "batch"}) {
      SCOPED_TRACE(how);
      Result<Json> r = how == "execute"  ? plugin->execute(kAddress, c.query, c.values)
                       : how == "select" ? plugin->select(kAddress, c.query, c.values)
                                         : plugin->executeBatch(kAddress, {c.query}, Json::array({Json::array({0, c.values})}));
      ASSERT_FALSE(r.ok()) << r.value().dump();
      // SQLite's own wording is not compared, only the fact that the statement failed.
      if (!c.refusal) continue;
      EXPECT_EQ(r.error(), c.refusal);
      EXPECT_EQ(r.code(), ErrorCode::Forbidden);
    }
  }
  // Nor through a view (SQLite's own rule for this function).
  plugin->execute(kAddress, "CREATE VIEW leak AS SELECT fts3_tokenizer('simple') AS p", Json::array());
  // The CREATE VIEW above may succeed or fail, so its result is not looked at; what counts is that
  // reading the view yields nothing. The DROP then works in both cases.
  auto viewed = plugin->select(kAddress, "SELECT * FROM leak", Json::array());
  ASSERT_FALSE(viewed.ok()) << viewed.value().dump();
  exec("DROP VIEW IF EXISTS leak");

  // What the application and its tests use still runs.
  EXPECT_EQ(exec("PRAGMA busy_timeout=5000;")[0], 0);
  EXPECT_EQ(select("PRAGMA busy_timeout")[0]["timeout"], 5000);
  EXPECT_EQ(select("PRAGMA journal_mode")[0]["journal_mode"], "wal");
  // Journal mode is not closed as a whole: asking for it and setting it to WAL both pass, while
  // the other modes above are refused.
  EXPECT_EQ(select("pragma journal_mode = 'wal'")[0]["journal_mode"], "wal");
  EXPECT_EQ(select("SELECT name FROM pragma_table_info(?) WHERE pk = 1", {"taxes"}), Json::parse(R"([{"name":"id"}])"));
  EXPECT_FALSE(select("SELECT name FROM pragma_index_list('products')").empty());
  EXPECT_FALSE(select("SELECT m.name, i.name AS col FROM sqlite_master m, pragma_index_list(m.name) l, pragma_index_xinfo(l.name) i WHERE m.type = 'table'").empty());
  select("SELECT m.name FROM sqlite_master m, pragma_foreign_key_list(m.name) f WHERE m.type = 'table'");
  EXPECT_EQ(select("SELECT name FROM pragma_database_list WHERE name = 'main'").size(), 1u);
  const auto pages = select("PRAGMA page_count")[0]["page_count"].get<std::int64_t>();
  exec("PRAGMA max_page_count = " + std::to_string(pages + 1000));
  // The search index's triggers write its FTS5 table as each product is written.
  exec("UPDATE _catalogue_search SET ready = 1");
  exec("INSERT INTO products (id, shop_id, title) VALUES ('p1', 's1', 'Chocolat noir')");
  // "ocol" lies inside "Chocolat", so the match shows that the trigger filled the index and that
  // it finds parts of words.
  EXPECT_EQ(select("SELECT rowid FROM product_search WHERE product_search MATCH 'ocol'").size(), 1u);
  exec("DELETE FROM products");
  // Puts the flag back after the product is gone, so that the final check sees the database as it
  // was.
  exec("UPDATE _catalogue_search SET ready = 0");

  expectTheDatabaseIntact();
}

// Only the application's own file: never its journals, another name or a path.
TEST_F(SqlGuardFixture, OnlyTheApplicationsDatabaseLoads) {
  // These names are well formed, so they are refused as not being the application's database. The
  // comparison is exact: even the same name in capitals is another file.
  for (const std::string name : {"vorena.db-wal", "vorena.db-shm", "vorena.db-journal", "other.db", "vorena.db.illisible-20250101-000000", "VORENA.DB"}) {
    SCOPED_TRACE(name);
    auto r = plugin->load("sqlite:" + name);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kUnknownDatabaseText + ("sqlite:" + name));
    EXPECT_EQ(r.code(), ErrorCode::Forbidden);
  }
  // These contain a path, so they fail earlier, on their form and with the other message. The last
  // one leads to the right file and is refused all the same.
  for (const std::string& address : std::vector<std::string>{"sqlite:./vorena.db-wal", "sqlite:" + config.string() + "/vorena.db-wal", "sqlite:../com.vorena.desktop/vorena.db"}) {
    SCOPED_TRACE(address);
    auto r = plugin->load(address);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "adresse de base de données invalide: " + address);
  }
  // The plugin still has its database open, which is why -wal and -shm are present. A refused load
  // that had created a file would add a name here.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(config)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"vorena.db", "vorena.db-shm", "vorena.db-wal"}));
  expectTheDatabaseIntact();

  // A test server opens scratch databases, still never a journal.
  plugin = makePlugin();
  plugin->migrateEveryAddress(sql::vorenaMigrations());
  EXPECT_TRUE(plugin->load("sqlite:scratch.db").ok());
  // migrateEveryAddress() widens the names that load, but not to journals nor to a name that is
  // only the extension.
  EXPECT_EQ(plugin->load("sqlite:vorena.db-wal").code(), ErrorCode::Forbidden);
  EXPECT_EQ(plugin->load("sqlite:.db").code(), ErrorCode::Forbidden);
}

// Without the host's authorizer too (the migrations' connections, a stand-alone one): SQLite's
// defensive configuration is on from the open.
TEST_F(SqlGuardFixture, EveryConnectionIsDefensiveFromItsOpen) {
  // Opened next to the plugin's own connections, on the same live file.
  auto c = sql::Connection::open(config / "vorena.db");
  ASSERT_TRUE(c.ok()) << c.error();
  auto& db = *c.value();
  // The call is accepted but gives null instead of an address.
  EXPECT_EQ(db.select("SELECT fts3_tokenizer('simple') AS p", Json::array()).value(), Json::parse(R"([{"p":null}])"));
  EXPECT_FALSE(db.exec("SELECT fts3_tokenizer('forged', x'4141414141414141')").ok());
  db.exec("PRAGMA writable_schema=ON");
  EXPECT_FALSE(db.exec("UPDATE sqlite_master SET sql = 'CREATE TABLE taxes (' WHERE name = 'taxes'").ok());
  db.exec("PRAGMA journal_mode=OFF");
  EXPECT_EQ(db.select("PRAGMA journal_mode", Json::array()).value(), Json::parse(R"([{"journal_mode":"wal"}])"));
  // Closed before the check, so that only the new plugin has the file open.
  c.value().reset();
  expectTheDatabaseIntact();
}

TEST_F(SqlFixture, TheDatabaseAndItsWalAndShmFilesAreTheUsersAlone) {
  // With this mask, new files would ordinarily be 0644 and folders 0755, so the stricter modes
  // below must come from the host.
  const mode_t previous = ::umask(022);
  auto loaded = plugin->load(kAddress);
  exec("PRAGMA journal_mode=WAL");
  exec("INSERT INTO taxes (id, company_id, name) VALUES ('t1', 'c', 'x')");
  ::umask(previous);
  // Checked only after the mask is put back: an ASSERT leaves the test at once, and the mask
  // belongs to the whole process.
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  // Keeps the twelve permission bits, including setuid, setgid and sticky.
  auto mode = [](const fs::path& p) { return static_cast<unsigned>(fs::status(p).permissions()) & 07777; };
  EXPECT_EQ(mode(config.parent_path()), 0700u);
  EXPECT_EQ(mode(config), 0700u);
  // SQLite creates the -wal and -shm files itself, later than the database, so they are checked
  // separately.
  for (const char* name : {"vorena.db", "vorena.db-wal", "vorena.db-shm"}) {
    ASSERT_TRUE(fs::exists(config / name)) << name;
    EXPECT_EQ(mode(config / name), 0600u) << name;
  }
}

// Goes through the router because the shape of the list is checked in the command, before the
// plugin runs a statement.
TEST(SqlBatchCommand, MalformedStatementListsAreRefusedBeforeAnyWrite) {
  fs::path config = test::freshTempDir("sql-batch");
  SqlPlugin plugin(config, {{kAddress, sql::vorenaMigrations()}});
  ASSERT_TRUE(plugin.load(kAddress).ok());
  // Declared after the plugin, so the pools and the router are destroyed before it.
  bridge::WorkerPool blocking{1}, runtime{1};
  bridge::Router router{blocking, runtime, [](std::function<void()> job) { job(); }};
  registerSqlPlugin(router, plugin);
  // Makes the call synchronous: the promise is filled by the router's callback, and get() blocks
  // until then, so the reference to `done` stays valid.
  auto call = [&](Json args) {
    std::promise<bridge::Outcome> done;
    router.call("sql.execute_batch", args, [&done](bridge::Outcome o) { done.set_value(std::move(o)); });
    return done.get_future().get();
  };
  const Json queries = Json::array({"INSERT INTO taxes (id, company_id, name) VALUES ('t1', 'c', 'x')"});
  const Json good = Json::array({0, Json::array()});
  // An index past the single query, a missing list of values, a negative index, an index given as
  // text, values that are not a list, and an entry that is not a list.
  for (Json bad : {Json::array({3, Json::array()}), Json::array({0}), Json::array({-1, Json::array()}),
                   Json::array({"0", Json::array()}), Json::array({0, "x"}), Json("INSERT")}) {
    // The bad entry comes second. The error counts from zero and names statement 1, and the count
    // of 0 rows below shows that the good entry before it was not run.
    auto o = call({{"db", kAddress}, {"queries", queries}, {"statements", Json::array({good, bad})}});
    ASSERT_FALSE(o.ok()) << bad.dump();
    EXPECT_EQ(o.error(), "invalid args `statements` for command `sql.execute_batch`: statement 1 must be [query index, values]");
  }
  EXPECT_EQ(plugin.select(kAddress, "SELECT COUNT(*) AS n FROM taxes", Json::array()).value()[0]["n"], 0);
  auto o = call({{"db", kAddress}, {"queries", queries}, {"statements", Json::array({good})}});
  ASSERT_TRUE(o.ok()) << o.error();
  EXPECT_EQ(o.value(), Json::parse("[1, 1]"));
  plugin.closeAll();
  fs::remove_all(config);
}

}  // namespace

namespace {

std::string bytesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The stream is a temporary, closed at the end of its line, so the bytes are on file before the
// mode is set. Mode 0644 is deliberate: a kept file found at 0600 must have been tightened by the
// host.
void writeBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

// Sorted because a directory is listed in no particular order.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

unsigned modeOf(const fs::path& p) { return static_cast<unsigned>(fs::status(p).permissions()) & 07777; }

// The seed is fixed, so each run tests the same bytes.
std::string randomBytes(std::size_t n) {
  std::mt19937 gen(27);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(gen());
  return out;
}

// One connection, so that a PRAGMA set through the plugin holds for the statements after it.
struct SqlStorageFixture : SqlFixture {
  // Set before the constructor's body changes config, so the log lies outside the folder that the
  // tests empty and list.
  fs::path logDir = config.parent_path() / "logs";
  std::shared_ptr<spdlog::logger> log = openHostLog(logDir, false);

  // A folder name SQLite would misread in a URI unless it is escaped.
  SqlStorageFixture() { config = config.parent_path().parent_path() / "caisse #1 ?100%é" / "com.vorena.desktop"; }

  void SetUp() override {
    // Replaces the plugin that the base class made for the old folder. Tests also call SetUp()
    // directly after resetting the plugin, to get one with the log and the single connection
    // again.
    plugin = std::make_unique<SqlPlugin>(config, std::map<std::string, std::vector<sql::Migration>>{{kAddress, sql::vorenaMigrations()}}, 1);
    plugin->setLog(log);
  }
  std::string logText() {
    // What the logger still holds in memory would otherwise be missing from the file.
    log->flush();
    return bytesOf(logDir / kLogFileName);
  }
};

TEST_F(SqlStorageFixture, AFullDiskRefusesTheWriteInFrenchAndKeepsNothing) {
  ASSERT_TRUE(plugin->load(kAddress).ok());
  exec("CREATE TABLE t (id TEXT, b BLOB)");
  // The limit is set to the present size, so the file cannot grow.
  const auto pages = select("PRAGMA page_count")[0]["page_count"].get<std::int64_t>();
  // SQLite's own page limit answers exactly as a full disk does: SQLITE_FULL.
  exec("PRAGMA max_page_count = " + std::to_string(pages));
  // At 4096 bytes a page, 200000 bytes need about 49 pages, far more than a small row.
  const std::string big = "INSERT INTO t (id, b) VALUES (?, zeroblob(200000))";

  auto single = plugin->execute(kAddress, big, Json::array({"a"}));
  Batch batch;
  // The small row could fit by itself. It is missing afterwards only because the batch is undone
  // as a whole.
  batch.add("INSERT INTO t (id) VALUES ('small')").add(big, {"b"});
  auto batched = plugin->executeBatch(kAddress, batch.queries, batch.statements);
  for (const auto* r : {&single, &batched}) {
    ASSERT_FALSE(r->ok());
    EXPECT_EQ(r->error(), sql::kDiskFullText);
    EXPECT_EQ(r->code(), ErrorCode::StorageFull);
  }
  EXPECT_EQ(select("SELECT COUNT(*) AS n FROM t")[0]["n"], 0);
  // The user reads French; the log keeps SQLite's code for whoever looks after the till.
  EXPECT_NE(logText().find("base sqlite:vorena.db: error returned from database: (code: 13) database or disk is full"),
            std::string::npos) << logText();

  // With room again, the very batch that failed now passes, on the same connection.
  exec("PRAGMA max_page_count = 1000000");
  ASSERT_TRUE(plugin->executeBatch(kAddress, batch.queries, batch.statements).ok());
  EXPECT_EQ(select("SELECT id FROM t ORDER BY id"), Json::parse(R"([{"id":"b"},{"id":"small"}])"));
}

TEST_F(SqlStorageFixture, ADatabaseHeldByAnotherProgramPastTheWaitIsRefusedInFrench) {
  ASSERT_TRUE(plugin->load(kAddress).ok());
  auto holder = sql::Connection::open(config / "vorena.db");
  ASSERT_TRUE(holder.value()->exec("BEGIN IMMEDIATE; INSERT INTO taxes (id, company_id, name) VALUES ('t0', 'c', 'TVA');").ok());
  // The application waits five seconds; the refusal after the wait is the same after a shorter one.
  exec("PRAGMA busy_timeout = 50");
  Batch batch;
  batch.add("INSERT INTO taxes (id, company_id, name) VALUES ('t1', 'c', 'x')");
  // With a wait of 50 ms, both calls give up while the holder still has the lock.
  auto single = plugin->execute(kAddress, batch.queries[0], Json::array());
  auto batched = plugin->executeBatch(kAddress, batch.queries, batch.statements);
  for (const auto* r : {&single, &batched}) {
    ASSERT_FALSE(r->ok());
    EXPECT_EQ(r->error(), sql::kDatabaseInUseText);
    EXPECT_EQ(r->code(), ErrorCode::Busy);
  }
  EXPECT_NE(logText().find("(code: 5) database is locked"), std::string::npos) << logText();

  // The holder's row t0 is undone here, which leaves t1 alone in the table.
  ASSERT_TRUE(holder.value()->exec("ROLLBACK").ok());
  ASSERT_TRUE(plugin->executeBatch(kAddress, batch.queries, batch.statements).ok());
  EXPECT_EQ(select("SELECT id FROM taxes"), Json::parse(R"([{"id":"t1"}])"));
}

TEST_F(SqlStorageFixture, AFolderThatCannotHoldTheDatabaseIsSaidInFrench) {
  fs::create_directories(config.parent_path());
  // A file stands where the folder should be, so the folder cannot be created and SQLite cannot
  // open a file inside it.
  writeBytes(config, "un fichier à la place du dossier");
  auto r = plugin->load(kAddress);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), sql::kCannotOpenText);
  EXPECT_NE(logText().find("(code: 14) unable to open database file"), std::string::npos) << logText();
  EXPECT_EQ(bytesOf(config), "un fichier à la place du dossier");
}

TEST(SqlStorageFailure, EachStorageFamilyHasItsTextWhateverTheExtendedCode) {
  struct Case { int code; const char* text; ErrorCode error; };
  // An extended code carries its family in the low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
  // 255 is 5, SQLITE_BUSY. The texts depend on that family alone.
  for (auto [code, text, error] : {Case{SQLITE_FULL, sql::kDiskFullText, ErrorCode::StorageFull},
                                   Case{SQLITE_BUSY_SNAPSHOT, sql::kDatabaseInUseText, ErrorCode::Busy},
                                   Case{SQLITE_LOCKED_SHAREDCACHE, sql::kDatabaseInUseText, ErrorCode::Busy},
                                   Case{SQLITE_IOERR_WRITE, sql::kDiskErrorText, ErrorCode::Failed},
                                   Case{SQLITE_READONLY_DBMOVED, sql::kReadOnlyText, ErrorCode::Forbidden},
                                   Case{SQLITE_CANTOPEN_ISDIR, sql::kCannotOpenText, ErrorCode::Unavailable}}) {
    auto failure = sql::storageFailure(code);
    ASSERT_TRUE(failure.has_value()) << code;
    EXPECT_EQ(failure->text, text);
    EXPECT_EQ(failure->code, error);
  }
  // These are faults of the statement or of the file's content, so they get no storage text. A
  // damaged file and one that is not a database are dealt with in load().
  for (int other : {SQLITE_CONSTRAINT_UNIQUE, SQLITE_ERROR, SQLITE_CORRUPT, SQLITE_NOTADB, SQLITE_AUTH})
    EXPECT_FALSE(sql::storageFailure(other).has_value()) << other;
}

TEST_F(SqlStorageFixture, AFileThatIsNotADatabaseIsKeptAsideAndAFreshOneTakesItsPlace) {
  struct Case {
    const char* name;
    std::string bytes;
    bool withJournal;
  };
  // The date and time, then a number only if that name was already taken.
  const std::regex keptName(R"(vorena\.db\.illisible-\d{8}-\d{6}(-\d+)?)");
  for (const auto& c : {Case{"a text", "Liste des courses\nhuile, savon, riz\n", false},
                        Case{"random bytes", randomBytes(8192), false},
                        Case{"random bytes with their -wal and -shm", randomBytes(4096), true}}) {
    SCOPED_TRACE(c.name);
    plugin.reset();
    fs::remove_all(config);
    fs::create_directories(config);
    writeBytes(config / "vorena.db", c.bytes);
    if (c.withJournal) {
      writeBytes(config / "vorena.db-wal", "journal illisible");
      writeBytes(config / "vorena.db-shm", "index illisible");
    }
    // Called by hand because the plugin was dropped at the top of the pass.
    SetUp();

    auto loaded = plugin->load(kAddress);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(select("SELECT COUNT(*) AS n FROM " + ledger())[0]["n"], static_cast<std::int64_t>(sql::vorenaMigrations().size()));
    // Lets the end of the pass show that the next start opens this same database instead of making
    // another.
    exec("INSERT INTO taxes (id, company_id, name) VALUES ('t1', 'c', 'TVA')");

    const Json notices = plugin->notices();
    ASSERT_EQ(notices.size(), 1u);
    const fs::path kept = notices[0]["keptAs"].get<std::string>();
    EXPECT_EQ(notices[0]["address"], kAddress);
    EXPECT_EQ(kept.parent_path(), config);
    EXPECT_TRUE(std::regex_match(kept.filename().string(), keptName)) << kept;
    EXPECT_EQ(notices[0]["message"],
              "Le fichier de données était illisible : il a été mis de côté sous le nom « " + kept.filename().string() +
                  " » et une base neuve a été créée. Les données seront rechargées depuis la plateforme.");
    // Set aside means moved whole: the content is the same to the byte, even for a file that was
    // only text.
    EXPECT_EQ(bytesOf(kept), c.bytes);
    EXPECT_EQ(modeOf(kept), 0600u);
    // In sorted order, as entries() returns them: the short name first, then the kept file, its
    // -shm and its -wal.
    std::vector<std::string> expected = {"vorena.db", kept.filename().string()};
    if (c.withJournal) {
      EXPECT_EQ(bytesOf(kept.string() + "-wal"), "journal illisible");
      EXPECT_EQ(bytesOf(kept.string() + "-shm"), "index illisible");
      EXPECT_EQ(modeOf(kept.string() + "-wal"), 0600u);
      expected.push_back(kept.filename().string() + "-shm");
      expected.push_back(kept.filename().string() + "-wal");
    }
    // Nothing else in the folder: the fresh database left no journal behind.
    EXPECT_EQ(entries(config), expected);
    EXPECT_NE(logText().find("fichier illisible (code 26, not a database) mis de côté sous " + kept.string()),
              std::string::npos) << logText();

    // The page asks through the bridge; a later load of the same address sets nothing else aside.
    bridge::WorkerPool blocking{1}, runtime{1};
    bridge::Router router{blocking, runtime, [](std::function<void()> job) { job(); }};
    registerSqlPlugin(router, *plugin);
    std::promise<bridge::Outcome> done;
    router.call("sql.notices", Json::object(), [&done](bridge::Outcome o) { done.set_value(std::move(o)); });
    // The page gets the same notices as a direct call.
    auto answer = done.get_future().get();
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value(), notices);
    // Notices belong to one run of the program: the new plugin opens a sound file and has none.
    plugin = makePlugin();
    ASSERT_TRUE(plugin->load(kAddress).ok());
    EXPECT_EQ(plugin->notices(), Json::array());
    EXPECT_EQ(select("SELECT name FROM taxes"), Json::parse(R"([{"name":"TVA"}])"));
  }
}

TEST_F(SqlStorageFixture, ARealDatabaseIsNeverSetAsideWhateverItsFault) {
  // A real database whose first page is damaged past its header: SQLite's "malformed".
  migrateTo(18);
  std::string damaged = bytesOf(config / "vorena.db");
  ASSERT_GT(damaged.size(), 4096u);
  // SQLite's header takes the first 100 bytes. They are kept, so the file still identifies itself
  // as a database; 100 + 3996 = 4096 covers the rest of the first page.
  damaged.replace(100, 3996, randomBytes(3996));
  writeBytes(config / "vorena.db", damaged);
  auto broken = plugin->load(kAddress);
  ASSERT_FALSE(broken.ok());
  // An unreadable database may still hold data that can be recovered, so it stays in place,
  // unchanged and under its own name.
  EXPECT_EQ(bytesOf(config / "vorena.db"), damaged);
  EXPECT_EQ(entries(config), std::vector<std::string>{"vorena.db"});
  EXPECT_EQ(plugin->notices(), Json::array());

  // A sound database locked by another program for longer than the wait.
  plugin.reset();
  fs::remove_all(config);
  migrateTo(18);
  const std::string sound = bytesOf(config / "vorena.db");
  auto holder = sql::Connection::open(config / "vorena.db");
  // An exclusive transaction shuts out readers as well when the file is not in WAL mode, so the
  // load cannot even look at the ledger.
  ASSERT_TRUE(holder.value()->exec("BEGIN EXCLUSIVE").ok());
  SetUp();
  auto locked = plugin->load(kAddress);
  ASSERT_FALSE(locked.ok());
  EXPECT_EQ(locked.error(), sql::kDatabaseInUseText);
  ASSERT_TRUE(holder.value()->exec("ROLLBACK").ok());
  EXPECT_EQ(bytesOf(config / "vorena.db"), sound);
  EXPECT_EQ(plugin->notices(), Json::array());
  // The same plugin loads once the lock is gone: an earlier failure does not stick to the address.
  ASSERT_TRUE(plugin->load(kAddress).ok());
  EXPECT_EQ(plugin->notices(), Json::array());
}

TEST(SqlSetAside, TheKeptNameCarriesTheUtcTimeAndNeverReplacesAnotherFile) {
  const fs::path dir = test::freshTempDir("set-aside");
  const fs::path file = dir / "vorena.db";
  const auto when = std::chrono::system_clock::from_time_t(1741944413);  // 2025-03-14 09:26:53 UTC
  std::vector<std::string> kept;
  // The three files are set aside with the same time, so their names would collide; the second and
  // third get -2 and -3.
  for (const char* bytes : {"premier", "deuxième", "troisième"}) {
    writeBytes(file, bytes);
    auto r = sql::setAside(file, when);
    ASSERT_TRUE(r.ok()) << r.error();
    kept.push_back(r.value().filename().string());
  }
  EXPECT_EQ(kept, (std::vector<std::string>{"vorena.db.illisible-20250314-092653", "vorena.db.illisible-20250314-092653-2",
                                           "vorena.db.illisible-20250314-092653-3"}));
  // The first file still has its own bytes after the later ones, so none was overwritten.
  EXPECT_EQ(bytesOf(dir / kept[0]), "premier");
  EXPECT_EQ(bytesOf(dir / kept[2]), "troisième");
  // The file is moved and not copied, which leaves its name free for a fresh database.
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(sql::isNotADatabase(file));  // missing: nothing to set aside
  fs::remove_all(dir);
}

}  // namespace
