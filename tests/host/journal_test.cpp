/*
 * Tests the hash-chained sales journal from end to end: how records are hashed and linked, what
 * the verifier reports for each kind of alteration, how the till's key is kept, how checkpoints
 * shorten a check, and how signed archives are exported and checked. JournalFixture writes a small
 * journal of 12 records through the SQL plugin, while RawDb edits the same database file directly,
 * so a test can damage what the application wrote. The usual path is to build, check that the
 * journal holds, alter, then compare the exact French message and record number. ArchiveFixture
 * adds the export, and the last test runs the desktop program itself.
 */
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <regex>

#include "host_fixture.hpp"
#include "journal/archive.hpp"
#include "journal/journal_verifier.hpp"
#include "journal/record_hash.hpp"
#include "journal/till_key.hpp"
#include "journal_builder.hpp"
#include "platform/private_files.hpp"
#include "plugins/sql/sqlite_connection.hpp"

using namespace vorena;
using vorena::bridge::Json;
using Doc = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A raw handle on the database, as someone editing the file outside the application has one.
struct RawDb {
  // Opened by the constructor and closed by the destructor. Pass it by reference, as the helpers
  // below do: a copy would close the same handle a second time.
  sqlite3* db = nullptr;
  explicit RawDb(const fs::path& file) { sqlite3_open(file.c_str(), &db); }
  ~RawDb() { sqlite3_close_v2(db); }
  // ASSERT_EQ returns from this function only, so after a failed statement the test is marked
  // failed but the caller goes on. It also needs a void return type, which is why one() reports
  // differently.
  void exec(const std::string& sql) const {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << sql << ": " << (error ? error : "");
  }
  // Gives the first column of the first row as text, whatever its SQL type, so a COUNT of 12 comes
  // back as "12". No row, or SQL that does not prepare, gives an empty string. The column must not
  // be NULL.
  std::string one(const std::string& sql) const {
    sqlite3_stmt* st = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    // When the statement did not prepare, st is still null, and SQLite takes finalizing null as a
    // no-op.
    sqlite3_finalize(st);
    return out;
  }
  // Must run before any direct change to fiscal_journal or pos_closings, whose triggers would
  // otherwise stop it. Call it once per database: DROP TRIGGER without IF EXISTS fails the second
  // time. The orders table needs no such step.
  void dropGuards() const {
    exec("DROP TRIGGER fiscal_journal_no_update; DROP TRIGGER fiscal_journal_no_delete; DROP TRIGGER fiscal_journal_append_only;"
         "DROP TRIGGER pos_closings_no_update; DROP TRIGGER pos_closings_no_delete;");
  }
  // The body is bound rather than pasted into the SQL, so quotes in its JSON need no escaping. The
  // record's hash is left as it was: call rehashFrom afterwards if the chain has to look whole.
  void setBody(std::int64_t seq, const std::string& body) const {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "UPDATE fiscal_journal SET body = ?1 WHERE seq = ?2", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, body.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 2, seq);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
  }
  // Every hash and link from `seq` on made again: a forger's chain, whole but for what it changed.
  void rehashFrom(std::int64_t seq) const {
    // The walk starts from the stored hash of the record before, so everything below seq stays as
    // it is and must already be right. Record 1 has no predecessor and links to the genesis value.
    std::string prev = seq == 1 ? journal::kGenesisHash : one("SELECT hash FROM fiscal_journal WHERE seq = " + std::to_string(seq - 1));
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT seq, recorded_at, kind, body, company_id, device_code FROM fiscal_journal WHERE seq >= ?1 ORDER BY seq", -1, &st, nullptr);
    sqlite3_bind_int64(st, 1, seq);
    // All rows are read before the first UPDATE, so the SELECT never steps through a table that is
    // being changed. The column numbers jump about because RecordFields takes company and device
    // before time, kind and body.
    std::vector<journal::RecordFields> rows;
    while (sqlite3_step(st) == SQLITE_ROW)
      rows.push_back({sqlite3_column_int64(st, 0), "", reinterpret_cast<const char*>(sqlite3_column_text(st, 4)),
                      reinterpret_cast<const char*>(sqlite3_column_text(st, 5)), sqlite3_column_int64(st, 1),
                      reinterpret_cast<const char*>(sqlite3_column_text(st, 2)), reinterpret_cast<const char*>(sqlite3_column_text(st, 3))});
    sqlite3_finalize(st);
    for (auto& r : rows) {
      // The link goes in before hashing because the hash covers it. Each new hash then becomes the
      // next record's link, so a change at record 4 alters every hash from 4 to the end.
      r.prevHash = prev;
      prev = journal::recordHash(r).value();
      exec("UPDATE fiscal_journal SET prev_hash = '" + r.prevHash + "', hash = '" + prev + "' WHERE seq = " + std::to_string(r.seq));
    }
  }
};

// The closing of record `seq` changed by `edit`, signed again by `sign` (the till's key or
// another), in the journal and in pos_closings, the chain made whole again after it.
void forgeClosing(const RawDb& raw, std::int64_t seq, const std::function<void(Doc&)>& edit,
                  const std::function<journal::Signed(const std::string&)>& sign) {
  // The closing is a JSON string inside the JSON body, hence two parses. Kept as text, its
  // signature can cover exact bytes.
  Doc body = Doc::parse(raw.one("SELECT body FROM fiscal_journal WHERE seq = " + std::to_string(seq)));
  Doc closing = Doc::parse(body["closing"].get<std::string>());
  edit(closing);
  // Serialized once, and these same bytes are signed, put in the journal body and written to
  // pos_closings. Serializing again elsewhere would risk the two copies differing, and the
  // verifier compares them.
  const std::string text = closing.dump();
  journal::Signed s = sign(text);
  body = {{"closing", text}, {"signature", s.signature}, {"public_key", s.key.base64}};
  raw.setBody(seq, body.dump());
  sqlite3_stmt* st = nullptr;
  // The row is found by the kind and number read after the edit, so an edit must leave both alone.
  // If it changed them, the UPDATE would match no row and still end with SQLITE_DONE.
  sqlite3_prepare_v2(raw.db, "UPDATE pos_closings SET closing = ?1, signature = ?2 WHERE kind = ?3 AND number = ?4", -1, &st, nullptr);
  sqlite3_bind_text(st, 1, text.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 2, s.signature.c_str(), -1, SQLITE_TRANSIENT);
  // SQLITE_TRANSIENT makes SQLite copy the text at once. It is needed here because the string is a
  // temporary that is gone when the statement ends.
  sqlite3_bind_text(st, 3, closing["kind"].get<std::string>().c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int(st, 4, closing["number"].get<int>());
  EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
  sqlite3_finalize(st);
  // Comes last, since the new hashes must cover the body just stored.
  raw.rehashFrom(seq);
}

// A key that is not the till's.
journal::Signed foreignSignature(const std::string& text) {
  // sodium_init returns 0 the first time and 1 when the library is already set up; only a negative
  // value is a failure.
  EXPECT_GE(sodium_init(), 0);
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES], sig[crypto_sign_BYTES];
  // A fresh pair on each call. The signature is valid for the public key returned with it, so only
  // a comparison with the till's own key can tell it apart.
  crypto_sign_keypair(pk, sk);
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(text.data()), text.size(), sk);
  const std::string raw(reinterpret_cast<char*>(pk), sizeof pk);
  return {journal::toBase64(std::string(reinterpret_cast<char*>(sig), sizeof sig)), {journal::toBase64(raw), journal::fingerprintOf(raw)}};
}

// Member order matters: journal is built by builder(), which uses key, so key has to be declared
// first. The lambda captures this, so a builder must not outlive the fixture. The database is only
// loaded in SetUp, before any test body writes to it.
struct JournalFixture : test::HostFixture {
  fs::path file = configDir / "vorena.db";
  journal::TillKey key{keychain};
  test::JournalBuilder builder(const std::string& device = "T1") {
    return test::JournalBuilder(
        [this](const std::vector<std::string>& queries, const Json& statements) -> Status {
          // Writes go through the plugin's batch call and not a raw handle, so records meet the
          // same triggers and hash function as those of the application. Only success or failure
          // is passed on; the batch's own result is dropped.
          auto r = sql.executeBatch(plugins::kDatabaseAddress, queries, statements);
          if (!r) return r.failure();
          return okStatus();
        },
        key, "co-1", device);
  }
  test::JournalBuilder journal = builder();

  void SetUp() override {
    HostFixture::SetUp();
    ASSERT_TRUE(sql.load(plugins::kDatabaseAddress).ok());
  }

  // Two outcomes are kept apart: a check that could not run fails the test here and gives an empty
  // verdict, while a journal found altered is a normal result with ok false, left for the caller
  // to judge.
  journal::ChainVerdict verify(bool full = true, const std::string& device = "T1") {
    auto db = journal::openReadOnly(file.string());
    EXPECT_TRUE(db.ok());
    auto v = journal::verifyChain(db.value(), {"co-1", device}, full);
    sqlite3_close_v2(db.value());
    EXPECT_TRUE(v.ok()) << (v.ok() ? "" : v.error());
    return v.ok() ? v.value() : journal::ChainVerdict{};
  }
};

TEST(JournalHash, IsTheSha256OfTheRecordsArrayText) {
  const journal::RecordFields r{1, journal::kGenesisHash, "co-1", "T1", 1700000000000, "sale", "{\"a\":\"é\"}"};
  EXPECT_EQ(journal::hashedText(r).value(),
            "[1,\"" + std::string(journal::kGenesisHash) + "\",\"co-1\",\"T1\",1700000000000,\"sale\",\"{\\\"a\\\":\\\"é\\\"}\"]");
  // Known answer, computed apart from this code.
  EXPECT_EQ(journal::recordHash(r).value(), "57f0b0ffb02d64e75bcd1fb2425e67af257d938281a97cd88fed6317a3994beb");
  // A lone 0xFF byte is not valid UTF-8 and cannot be written as JSON text, so there is an error
  // instead of a hash.
  EXPECT_FALSE(journal::recordHash({1, journal::kGenesisHash, "co-1", "T1", 1, "sale", "\xff"}).ok());
}

// The function every connection has: numbers as the bridge binds them (REAL) hash as integers;
// anything that the stored row would not hold the same way is refused.
TEST(JournalHash, TheSqlFunctionOfEveryConnection) {
  auto dir = test::freshTempDir("journal-hash");
  auto c = plugins::sql::Connection::open(dir / "x.db");
  ASSERT_TRUE(c.ok());
  // Switched on before the function is used, which shows that the restricted connection still lets
  // journal_hash through.
  c.value()->refuseUnsafeStatements();
  const std::string expected = "57f0b0ffb02d64e75bcd1fb2425e67af257d938281a97cd88fed6317a3994beb";
  // The time is passed as a floating-point number, yet the expected hash is the one made from the
  // integer 1700000000000 in the test above.
  auto rows = c.value()->select("SELECT journal_hash(?, ?, ?, ?, ?, ?, ?) AS h",
                                Json::array({1, journal::kGenesisHash, "co-1", "T1", 1700000000000.0, "sale", "{\"a\":\"é\"}"}));
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(rows.value()[0]["h"], expected);
  // One refusal each: a time with a fraction, a null company, and a seq given as the text "1"
  // instead of a number.
  for (Json bad : {Json::array({1, journal::kGenesisHash, "co-1", "T1", 1700000000000.5, "sale", "{}"}),
                   Json::array({1, journal::kGenesisHash, nullptr, "T1", 1, "sale", "{}"}),
                   Json::array({"1", journal::kGenesisHash, "co-1", "T1", 1, "sale", "{}"})})
    EXPECT_FALSE(c.value()->select("SELECT journal_hash(?, ?, ?, ?, ?, ?, ?) AS h", bad).ok()) << bad.dump();
  // The connection is closed before its directory is deleted.
  c.value().reset();
  fs::remove_all(dir);
}

TEST_F(JournalFixture, TheSameInsertAsTheUiChainsRecordsAndTheTriggersHoldIt) {
  ASSERT_TRUE(journal.smallJournal().ok());
  RawDb raw(file);
  EXPECT_EQ(raw.one("SELECT COUNT(*) FROM fiscal_journal"), "12");
  EXPECT_EQ(raw.one("SELECT prev_hash FROM fiscal_journal WHERE seq = 1"), journal::kGenesisHash);
  EXPECT_EQ(raw.one("SELECT prev_hash FROM fiscal_journal WHERE seq = 5"), raw.one("SELECT hash FROM fiscal_journal WHERE seq = 4"));
  // The bridge binds numbers as REAL, so this checks that the stored time is nevertheless an
  // integer, the form that is hashed.
  EXPECT_EQ(raw.one("SELECT typeof(recorded_at) FROM fiscal_journal WHERE seq = 5"), "integer");
  auto v = verify();
  EXPECT_TRUE(v.ok) << v.message;
  EXPECT_EQ(v.checked, 12);
  EXPECT_EQ(v.lastSeq, 12);
  EXPECT_EQ(v.lastHash, raw.one("SELECT hash FROM fiscal_journal WHERE seq = 12"));
}

// Each case damages a new journal in one way and names the record where the verifier must stop.
// Several cases remake hashes, links or signatures around the change, so that only the one rule
// being tested can still reveal it.
TEST_F(JournalFixture, EachAlterationIsFoundAtTheFirstBadRecord) {
  struct Case {
    const char* name;
    std::function<void(const RawDb&)> tamper;
    // Empty when the finding belongs to no journal record, as with an order that has no sale.
    std::optional<std::int64_t> seq;
    std::string message;
  };
  auto altered = [](int n, const std::string& reason) {
    return "Journal des ventes altéré à partir de l'enregistrement n° " + std::to_string(n) + " : " + reason + ".";
  };
  const std::vector<Case> cases = {
      {"one byte of a sale's body",
       [](const RawDb& raw) { raw.exec("UPDATE fiscal_journal SET body = replace(body, 'Alice', 'Alicf') WHERE seq = 4"); }, 4,
       altered(4, "empreinte incorrecte")},
      {"a record deleted", [](const RawDb& raw) { raw.exec("DELETE FROM fiscal_journal WHERE seq = 5"); }, 5,
       altered(5, "enregistrement manquant")},
      {"two records swapped",
       [](const RawDb& raw) {
         // The swap goes by way of -7. Moving 7 straight to 8 would leave two rows numbered 8, and
         // the next UPDATE could not tell them apart. The hash covers seq, so the record now
         // numbered 7 no longer matches its own hash.
         raw.exec("UPDATE fiscal_journal SET seq = -7 WHERE seq = 7; UPDATE fiscal_journal SET seq = 7 WHERE seq = 8;"
                  "UPDATE fiscal_journal SET seq = 8 WHERE seq = -7");
       },
       7, altered(7, "empreinte incorrecte")},
      {"a link remade with a hash of its own",
       [](const RawDb& raw) {
         // The record is made to link to its own old hash instead of that of record 6, and its
         // hash is then computed again. It agrees with itself, so only the comparison with the
         // record before it fails.
         raw.exec("UPDATE fiscal_journal SET prev_hash = hash WHERE seq = 7");
         journal::RecordFields r{7, raw.one("SELECT prev_hash FROM fiscal_journal WHERE seq = 7"), "co-1", "T1",
                                 std::stoll(raw.one("SELECT recorded_at FROM fiscal_journal WHERE seq = 7")),
                                 "sale", raw.one("SELECT body FROM fiscal_journal WHERE seq = 7")};
         raw.exec("UPDATE fiscal_journal SET hash = '" + journal::recordHash(r).value() + "' WHERE seq = 7");
       },
       7, altered(7, "lien avec l'enregistrement précédent rompu")},
      {"an order's amount changed", [](const RawDb& raw) { raw.exec("UPDATE orders SET amount = 3.5 WHERE reference = '#POS_T1_2'"); },
       4, altered(4, "commande #POS_T1_2 différente de la vente enregistrée (montant)")},
      {"an order's date changed", [](const RawDb& raw) { raw.exec("UPDATE orders SET created_at = created_at + 1 WHERE reference = '#POS_T1_1'"); },
       2, altered(2, "commande #POS_T1_1 différente de la vente enregistrée (date)")},
      {"an order with no sale record",
       [](const RawDb& raw) {
         // The reference has the form of this till's sales, but no record was written for it.
         // There is no number to blame, so the message names the order.
         raw.exec("INSERT INTO orders (id, company_id, shop_id, reference, amount, created_at, updated_at) "
                  "VALUES ('ord-x', 'co-1', 'shop-1', '#POS_T1_99', 5, 1767270000000, 1767270000000)");
       },
       std::nullopt, "Vente #POS_T1_99 absente du journal des ventes."},
      {"a Z's text changed, its chain made whole",
       [](const RawDb& raw) {
         Doc body = Doc::parse(raw.one("SELECT body FROM fiscal_journal WHERE seq = 6"));
         std::string closing = body["closing"];
         // The searched text, "total":42.5 with its quotes, is 12 characters long, and so is its
         // replacement. The signature is left untouched while the chain is remade, so hashes and
         // links hold and the signature alone fails.
         closing.replace(closing.find("\"total\":42.5"), 12, "\"total\":40.5");
         body["closing"] = closing;
         raw.setBody(6, body.dump());
         raw.rehashFrom(6);
       },
       6, altered(6, "signature de la clôture invalide")},
      {"a Z's total changed and signed again with the till's key",
       [this](const RawDb& raw) {
         // With the right key and a whole chain, only the arithmetic is left to check: the sales
         // of 12 and 30.5 make 42.5, not 40.5.
         forgeClosing(raw, 6, [](Doc& c) { c["total"] = 40.5; }, [this](const std::string& t) { return key.sign(t).value(); });
       },
       6, altered(6, "totaux de la clôture différents de ses ventes")},
      {"a Z's grand total changed and signed again",
       [this](const RawDb& raw) {
         forgeClosing(raw, 9, [](Doc& c) { c["grand_total"] = 1000; }, [this](const std::string& t) { return key.sign(t).value(); });
       },
       9, altered(9, "grand total incorrect")},
      {"a Z that does not start where the last ended",
       [this](const RawDb& raw) {
         // Record 6 is the first Z itself, so a second Z starting there would reach back into the
         // period already closed.
         forgeClosing(raw, 9, [](Doc& c) { c["from_seq"] = 6; }, [this](const std::string& t) { return key.sign(t).value(); });
       },
       9, altered(9, "clôture qui ne suit pas la précédente")},
      {"a month that is not the sum of its Zs",
       [this](const RawDb& raw) {
         // A monthly closing is compared with the Zs it gathers, hence a different reason from the
         // one given for a Z's own sales.
         forgeClosing(raw, 10, [](Doc& c) { c["total"] = 1; }, [this](const std::string& t) { return key.sign(t).value(); });
       },
       10, altered(10, "total de la clôture différent de ses Z")},
      {"a Z signed with another key", [](const RawDb& raw) { forgeClosing(raw, 9, [](Doc&) {}, foreignSignature); }, 9,
       altered(9, "clôture signée par une autre clé que celle de la caisse")},
      {"a pos_closings row altered",
       [](const RawDb& raw) { raw.exec("UPDATE pos_closings SET closing = replace(closing, '42.5', '40.5') WHERE kind = 'Z' AND number = 1"); },
       6, altered(6, "clôture enregistrée différente de celle du journal")},
      {"a pos_closings row with no record",
       [](const RawDb& raw) {
         // The row has no counterpart among the 12 records, so it is reported at 13, the first
         // number after the end of the journal.
         raw.exec("INSERT INTO pos_closings (company_id, device_code, kind, number, from_seq, to_seq, closed_at, closing, signature) "
                  "VALUES ('co-1', 'T1', 'Z', 7, 8, 12, 0, '{}', 'x')");
       },
       13, altered(13, "clôture absente du journal")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Closed first, so that the plugin holds no handle on the file about to be deleted. Loading
    // again creates an empty database with its triggers back, so no case sees the damage or the
    // dropped triggers of the one before.
    ASSERT_TRUE(sql.close(plugins::kDatabaseAddress).ok());
    fs::remove_all(configDir);
    ASSERT_TRUE(sql.load(plugins::kDatabaseAddress).ok());
    // A new builder as well, so nothing the previous one held is carried into this journal.
    ASSERT_TRUE(builder().smallJournal().ok());
    // The journal has to hold before it is altered; otherwise a failure below could come from the
    // setup.
    ASSERT_TRUE(verify().ok);
    {
      // The inner scope closes the raw handle before the verifier opens the file.
      RawDb raw(file);
      raw.dropGuards();
      c.tamper(raw);
    }
    auto v = verify();
    EXPECT_FALSE(v.ok);
    EXPECT_EQ(v.seq, c.seq);
    EXPECT_EQ(v.message, c.message);
  }
}


// The platform stamps an order it receives with its own time, and the pull brings that time back:
// the till's record keeps the time of sale, and the order still answers for its amount.
TEST_F(JournalFixture, AnOrderThePlatformSentBackIsCheckedOnItsAmountNotItsTime) {
  ASSERT_TRUE(journal.smallJournal().ok());
  {
    RawDb raw(file);
    // The 'synced' status is what excuses the new time. In the table of alterations above, a shift
    // of 1 without that status is reported as a changed date.
    raw.exec("UPDATE orders SET created_at = created_at + 4000, _sync_status = 'synced' WHERE reference = '#POS_T1_1'");
  }
  auto v = verify();
  EXPECT_TRUE(v.ok) << v.message;
  {
    RawDb raw(file);
    raw.exec("UPDATE orders SET amount = amount + 1 WHERE reference = '#POS_T1_1'");
  }
  v = verify();
  EXPECT_FALSE(v.ok);
  EXPECT_EQ(v.message, "Journal des ventes altéré à partir de l'enregistrement n° 2 : commande #POS_T1_1 différente de la vente enregistrée (montant).");
}

// The key is made once, kept in the keychain under its own account, and signing out leaves it.
TEST_F(JournalFixture, TheTillKeyIsMadeOnceAndOutlivesSigningOut) {
  auto first = call("journal.public_key");
  ASSERT_TRUE(first.ok()) << first.error();
  // Exactly one write: the first request makes the key and stores it.
  EXPECT_EQ(keychain.count(platform::MemoryKeychain::Op::Write), 1);
  ASSERT_TRUE(keychain.get(journal::kKeychainService, journal::kSigningKeyAccount).has_value());
  const std::string stored = *keychain.get(journal::kKeychainService, journal::kSigningKeyAccount);
  // The 32 bytes of an Ed25519 public key take 44 characters in base64, padding included. The
  // fingerprint is four groups of four hexadecimal digits, 19 characters with the spaces.
  EXPECT_EQ(first.value()["publicKey"].get<std::string>().size(), 44u);
  EXPECT_TRUE(std::regex_match(first.value()["fingerprint"].get<std::string>(), std::regex("([0-9A-F]{4} ){3}[0-9A-F]{4}")));

  auto signedText = call("journal.sign", Json{{"text", "{\"kind\":\"Z\",\"total\":12.5}"}});
  ASSERT_TRUE(signedText.ok()) << signedText.error();
  EXPECT_EQ(signedText.value()["publicKey"], first.value()["publicKey"]);
  EXPECT_EQ(signedText.value()["fingerprint"], first.value()["fingerprint"]);
  EXPECT_TRUE(journal::signatureHolds("{\"kind\":\"Z\",\"total\":12.5}", signedText.value()["signature"], first.value()["publicKey"]));
  // The same signature against a text with one digit changed, 12.6 for 12.5, must fail.
  EXPECT_FALSE(journal::signatureHolds("{\"kind\":\"Z\",\"total\":12.6}", signedText.value()["signature"], first.value()["publicKey"]));

  ASSERT_TRUE(call("auth_logout").ok());
  EXPECT_EQ(keychain.get(journal::kKeychainService, journal::kSigningKeyAccount), stored);
  auto again = call("journal.public_key");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value()["publicKey"], first.value()["publicKey"]);
  EXPECT_EQ(keychain.count(platform::MemoryKeychain::Op::Write), 1);
  // The secret never travels: no answer holds the stored text.
  EXPECT_EQ(signedText.value().dump().find(stored), std::string::npos);
}

// A keychain that cannot be read is no reason for a new key: that would change the till's key.
TEST_F(JournalFixture, NoNewKeyWhenTheKeychainCannotBeReadOrHoldsNoKey) {
  keychain.failOn(platform::MemoryKeychain::Op::Read, Error{ErrorCode::Unavailable, "no secret service"});
  auto r = call("journal.sign", Json{{"text", "x"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.code(), ErrorCode::Unavailable);
  // No write was even tried, and the keychain's own error code reached the caller.
  EXPECT_EQ(keychain.count(platform::MemoryKeychain::Op::Write), 0);
  keychain.stopFailing();
  // The keychain can be read again but holds a text that is not accepted as a key. The call fails
  // with another code, and the entry stays as it was instead of being replaced.
  keychain.put(journal::kKeychainService, journal::kSigningKeyAccount, "bm90IGEga2V5");
  auto bad = call("journal.public_key");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.code(), ErrorCode::Failed);
  EXPECT_EQ(keychain.get(journal::kKeychainService, journal::kSigningKeyAccount), "bm90IGEga2V5");
  keychain.stopFailing();
  keychain.failOn(platform::MemoryKeychain::Op::Write, Error{ErrorCode::Failed, "refused"});
  // With the entry removed, a new key has to be made, and the failing write stops it from being
  // stored.
  keychain.remove(journal::kKeychainService, journal::kSigningKeyAccount);
  EXPECT_FALSE(call("journal.sign", Json{{"text", "x"}}).ok());  // never signed with a key not kept
}

TEST_F(JournalFixture, VerifyHoldsMovesTheCheckpointAndThenReadsOnlyWhatFollows) {
  ASSERT_TRUE(journal.smallJournal().ok());
  const Json chain = {{"companyId", "co-1"}, {"deviceCode", "T1"}};
  // A partial check with no checkpoint yet has nothing to skip, so it reads all 12 records and
  // then sets the checkpoint at the last one.
  auto full = call("journal.verify", Json{{"companyId", "co-1"}, {"deviceCode", "T1"}, {"full", false}});
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full.value(), (Json{{"ok", true}, {"checked", 12}, {"lastSeq", 12}}));
  RawDb raw(file);
  EXPECT_EQ(raw.one("SELECT seq || ' ' || hash FROM fiscal_journal_checkpoints"), "12 " + raw.one("SELECT hash FROM fiscal_journal WHERE seq = 12"));

  ASSERT_TRUE(journal.sale(5).ok());
  ASSERT_TRUE(journal.z().ok());  // its totals need the sale before the checkpoint
  auto next = call("journal.verify", Json{{"companyId", "co-1"}, {"deviceCode", "T1"}, {"full", false}});
  ASSERT_TRUE(next.ok()) << next.error();
  // Records 13 to 15 are the only ones counted, as the checkpoint stood at 12. The full check that
  // follows counts all 15.
  EXPECT_EQ(next.value(), (Json{{"ok", true}, {"checked", 3}, {"lastSeq", 15}}));
  auto again = call("journal.verify", Json{{"companyId", "co-1"}, {"deviceCode", "T1"}, {"full", true}});
  EXPECT_EQ(again.value(), (Json{{"ok", true}, {"checked", 15}, {"lastSeq", 15}}));
  // A till with no records is a success with zeros, not an error.
  auto none = call("journal.verify", Json{{"companyId", "co-1"}, {"deviceCode", "T9"}, {"full", true}});
  EXPECT_EQ(none.value(), (Json{{"ok", true}, {"checked", 0}, {"lastSeq", 0}}));

  // A record before the checkpoint changed, the chain remade: the checkpoint no longer matches.
  raw.dropGuards();
  raw.exec("UPDATE fiscal_journal SET body = replace(body, 'Alice', 'Alicf') WHERE seq = 4");
  raw.rehashFrom(4);
  auto broken = call("journal.verify", Json{{"companyId", "co-1"}, {"deviceCode", "T1"}, {"full", false}});
  ASSERT_TRUE(broken.ok());
  // The alteration is at 4 but 15 is reported: that is where the checkpoint stands after the
  // checks above, and the remade chain gives that record another hash. A partial check compares
  // there and does not look further back. When the check fails, the answer carries seq and message
  // in place of the counts.
  EXPECT_EQ(broken.value(), (Json{{"ok", false}, {"seq", 15},
                                  {"message", "Journal des ventes altéré à partir de l'enregistrement n° 15 : enregistrement différent de celui déjà vérifié."}}));
  // Flushed first, or the line might not be in the file yet when it is read.
  log->flush();
  std::ifstream logFile(logDir / plugins::kLogFileName);
  std::string logged((std::istreambuf_iterator<char>(logFile)), {});
  EXPECT_NE(logged.find("journal co-1/T1: Journal des ventes altéré à partir de l'enregistrement n° 15"), std::string::npos) << logged;
}

TEST_F(JournalFixture, RecordsGoneAfterTheCheckpointAreFound) {
  ASSERT_TRUE(journal.smallJournal().ok());
  ASSERT_TRUE(call("journal.verify", Json{{"companyId", "co-1"}, {"deviceCode", "T1"}, {"full", true}}).ok());
  RawDb raw(file);
  raw.dropGuards();
  // Cutting the tail leaves records 1 to 10 as an unbroken chain with no gap in the numbers, so
  // only the checkpoint at 12 shows that something is gone. The order is deleted too, so that it
  // is not left without its sale record. The first lost number, 11, is reported in both modes.
  raw.exec("DELETE FROM fiscal_journal WHERE seq >= 11; DELETE FROM orders WHERE reference = '#POS_T1_4'");
  for (bool full : {false, true}) {
    auto v = call("journal.verify", Json{{"companyId", "co-1"}, {"deviceCode", "T1"}, {"full", full}});
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v.value()["seq"], 11);
    EXPECT_EQ(v.value()["message"], "Journal des ventes altéré à partir de l'enregistrement n° 11 : enregistrements déjà vérifiés disparus.");
  }
}

struct ArchiveFixture : JournalFixture {
  fs::path target = configDir / "exports" / "journal.jsonl";
  // Times are in milliseconds: 31 days are 2678400000, so the period ends at 1769904000000, the
  // value the export record must hold.
  const std::int64_t from = 1767225600000, to = from + 31LL * 24 * 3600 * 1000;

  // Prepares the folder and the save dialog's answer before the call, since the export asks the
  // dialog for its path. A failed export fails the test and returns a null Json.
  Json exportArchive() {
    fs::create_directories(target.parent_path());
    saveDialog.answer(target);
    auto r = call("journal.export_archive", Json{{"companyId", "co-1"}, {"deviceCode", "T1"}, {"from", from}, {"to", to}});
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? r.value() : Json();
  }
  std::string archiveText() {
    // Binary mode keeps the bytes as written; the signature covers them exactly.
    std::ifstream in(target, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
};

TEST_F(ArchiveFixture, TheExportedArchiveHoldsAndIsRecordedInTheJournal) {
  ASSERT_TRUE(journal.smallJournal().ok());
  Json saved = exportArchive();
  // The 12 records do not include the export's own record. That one becomes number 13 and is read
  // back from the database below.
  EXPECT_EQ(saved, (Json{{"saved", true}, {"path", target.string()}, {"records", 12}, {"firstSeq", 1}, {"lastSeq", 12}}));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // Readable and writable by the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(saveDialog.requests().size(), 1u);
  EXPECT_EQ(saveDialog.requests()[0].filter.pattern, "*.jsonl");

  const std::string text = archiveText();
  auto verdict = journal::verifyArchive(text);
  EXPECT_TRUE(verdict.ok) << verdict.message;
  EXPECT_EQ(verdict.records, 12);
  const Doc manifest = Doc::parse(text.substr(0, text.find('\n')));
  EXPECT_EQ(manifest["format"], "vorena-journal-archive");
  EXPECT_EQ(manifest["totals"]["sales_count"], 4);
  // The four sales add up to 149.69. The tolerance absorbs floating-point rounding.
  EXPECT_NEAR(manifest["totals"]["total"].get<double>(), 12 + 30.5 + 7.2 + 99.99, 1e-9);
  EXPECT_EQ(manifest["public_key"], call("journal.public_key").value()["publicKey"]);

  RawDb raw(file);
  // The record holds the file's name without its folder, and its keys are in alphabetical order.
  EXPECT_EQ(raw.one("SELECT kind || ' ' || body FROM fiscal_journal WHERE seq = 13"),
            "archive_exported {\"file_name\":\"journal.jsonl\",\"first_seq\":1,\"from\":1767225600000,\"last_seq\":12,"
            "\"records\":12,\"to\":1769904000000}");
  EXPECT_TRUE(verify().ok);

  // Cancelled: nothing written, nothing recorded.
  saveDialog.answer(std::nullopt);
  auto cancelled = call("journal.export_archive", Json{{"companyId", "co-1"}, {"deviceCode", "T1"}, {"from", from}, {"to", to}});
  EXPECT_EQ(cancelled.value(), (Json{{"saved", false}}));
  EXPECT_EQ(raw.one("SELECT MAX(seq) FROM fiscal_journal"), "13");
}

TEST_F(ArchiveFixture, PeriodsTheArchiveRefuses) {
  ASSERT_TRUE(journal.smallJournal().ok());
  fs::create_directories(target.parent_path());
  // This answer stays unused while the periods are refused, and serves the accepted export at the
  // end.
  saveDialog.answer(target);
  const std::int64_t day = 24LL * 3600 * 1000;
  struct Case {
    std::int64_t from, to;
    ErrorCode code;
    std::string text;
  };
  for (const auto& c : {Case{from, from + 367 * day, ErrorCode::InvalidArgument,
                             "Une archive du journal des ventes couvre au plus 366 jours : choisissez une période plus courte."},
                        Case{from, from, ErrorCode::InvalidArgument, "La fin de la période de l'archive doit suivre son début."},
                        Case{from + 100 * day, from + 101 * day, ErrorCode::NotFound,
                             "Le journal des ventes n'a aucun enregistrement dans cette période."}}) {
    auto r = call("journal.export_archive", Json{{"companyId", "co-1"}, {"deviceCode", "T1"}, {"from", c.from}, {"to", c.to}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.code(), c.code);
    EXPECT_EQ(r.error(), c.text);
  }
  // The refusals came before any dialog was opened, so the user is not asked for a file that
  // cannot be made.
  EXPECT_TRUE(saveDialog.requests().empty());
  // Exactly 366 days is still accepted, where 367 was refused above.
  auto year = call("journal.export_archive", Json{{"companyId", "co-1"}, {"deviceCode", "T1"}, {"from", from}, {"to", from + 366 * day}});
  EXPECT_TRUE(year.ok()) << year.error();
}

TEST_F(ArchiveFixture, AnAlteredArchiveFails) {
  ASSERT_TRUE(journal.smallJournal().ok());
  exportArchive();
  const std::string text = archiveText();
  const std::size_t manifestEnd = text.find('\n');
  // The search starts at size - 2 to step over the file's final newline, and so finds the one
  // before the last line. The signed part is everything up to there, that newline included.
  const std::size_t signatureStart = text.rfind('\n', text.size() - 2) + 1;
  const std::string signedPart = text.substr(0, signatureStart);
  // Goes down line by line from the manifest. Line n is record n only because this archive starts
  // at record 1.
  auto lineStart = [&](int seq) {
    std::size_t p = manifestEnd + 1;
    for (int i = 1; i < seq; ++i) p = text.find('\n', p) + 1;
    return p;
  };
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  std::string oneByte = text;
  // Changes one letter and keeps the length. The signature no longer fits either, but the expected
  // message names record 4, so a bad record is reported ahead of a bad signature.
  oneByte[oneByte.find("Alice", lineStart(4))] = 'B';
  std::string manifestByte = text;
  // 14 is the length of the searched text, so the first digit of the time is replaced. The
  // manifest is still valid JSON, which leaves the signature to fail.
  manifestByte.replace(manifestByte.find("\"exported_at\":") + 14, 1, "9");
  std::string hashByte = text;
  {
    // The quote before hash keeps the search from stopping at prev_hash. The new character is
    // always different from the old one and still hexadecimal.
    std::size_t at = hashByte.find("\"hash\":\"", lineStart(7)) + 8;
    hashByte[at] = hashByte[at] == 'a' ? 'b' : 'a';
  }
  const std::string foreignLine = signedPart + journal::signatureLine(foreignSignature(signedPart).signature);
  // Another key over the whole file: its closings are still the till's.
  std::string foreignWhole = signedPart;
  {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES], sig[crypto_sign_BYTES];
    crypto_sign_keypair(pk, sk);
    const std::string raw(reinterpret_cast<char*>(pk), sizeof pk);
    // An ordered_json keeps the manifest's keys in the order of the file, where plain json would
    // sort them.
    nlohmann::ordered_json manifest = nlohmann::ordered_json::parse(foreignWhole.substr(0, foreignWhole.find('\n')));
    manifest["public_key"] = journal::toBase64(raw);
    manifest["fingerprint"] = journal::fingerprintOf(raw);
    foreignWhole = manifest.dump() + foreignWhole.substr(foreignWhole.find('\n'));
    // Signing comes after the manifest has its new key, since the signature covers that line too.
    // Signature and hashes then agree, and the first closing, at record 6, shows the other key.
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(foreignWhole.data()), foreignWhole.size(), sk);
    foreignWhole += journal::signatureLine(journal::toBase64(std::string(reinterpret_cast<char*>(sig), sizeof sig)));
  }
  std::string versionAsText = text;
  versionAsText.replace(versionAsText.find("\"version\":1"), 11, "\"version\":\"1\"");
  // Record 12 is cut out but the till's signature line stays. The records that remain are whole,
  // and it is the count or range in the manifest that no longer fits.
  const std::string lastRecordDropped = text.substr(0, lineStart(12)) + text.substr(signatureStart);
  for (const auto& c : std::vector<Case>{
           {"one byte of a sale", oneByte, "Archive du journal des ventes altérée à partir de l'enregistrement n° 4 : empreinte incorrecte."},
           {"one byte of a hash", hashByte, "Archive du journal des ventes altérée à partir de l'enregistrement n° 7 : empreinte incorrecte."},
           {"one byte of the manifest", manifestByte, "Archive du journal des ventes invalide : la signature de l'archive n'est pas valide."},
           {"a foreign signature line", foreignLine, "Archive du journal des ventes invalide : la signature de l'archive n'est pas valide."},
           {"signed whole by another key", foreignWhole,
            "Archive du journal des ventes altérée à partir de l'enregistrement n° 6 : clôture signée par une autre clé que celle de la caisse."},
           {"the last record left out", lastRecordDropped,
            "Archive du journal des ventes invalide : les enregistrements ne sont pas ceux que l'en-tête annonce."},
           {"a manifest value of another kind", versionAsText, "Archive du journal des ventes invalide : le fichier est illisible."},
           {"no signature line", signedPart, "Archive du journal des ventes invalide : la ligne de signature est absente."},
           {"cut short", text.substr(0, text.size() - 10), "Archive du journal des ventes invalide : le fichier est incomplet."},
       }) {
    SCOPED_TRACE(c.name);
    auto v = journal::verifyArchive(c.text);
    EXPECT_FALSE(v.ok);
    EXPECT_EQ(v.message, c.message);
  }
}

// The real program, as a user or an auditor runs it: no window, one line, its exit code.
TEST_F(ArchiveFixture, TheCommandLineChecks) {
  ASSERT_TRUE(journal.smallJournal().ok());
  exportArchive();
  // The fixture's database where the program looks for the user's.
  const fs::path home = test::freshTempDir("xdg");
  // The link lets the program find the fixture's folder under the name it looks for within
  // XDG_CONFIG_HOME.
  fs::create_directory_symlink(configDir, home / "com.vorena.desktop");
  // Empty display variables mean a window could not open even if the program tried. The data
  // folder is named but not created, so the end of the test can tell whether a check wrote to it.
  const std::string env = "XDG_CONFIG_HOME='" + home.string() + "' XDG_DATA_HOME='" + (home / "data").string() +
                          "' DISPLAY= WAYLAND_DISPLAY= ";
  auto run = [&](const std::string& args) {
    auto r = test::runShell(env + VORENA_DESKTOP_BINARY + " " + args);
    // -1 stands for a program that did not exit by itself, for example one ended by a signal, so
    // it cannot be taken for a real exit code. The checks below expect 0 for intact, 1 for altered
    // or unreadable and 2 for a wrong command line.
    return std::make_pair(WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1, r.out);
  };
  // 13 records, as the export added its own to the 12; the archive checked next still holds 12.
  EXPECT_EQ(run("--verify-journal"), std::make_pair(0, std::string("Journal des ventes intact : 13 enregistrements vérifiés sur 1 caisse.\n")));
  EXPECT_EQ(run("--verify-archive '" + target.string() + "'"),
            std::make_pair(0, "Archive du journal des ventes intacte : 12 enregistrements (n° 1 à 12), signée par la clé " +
                                  call("journal.public_key").value()["fingerprint"].get<std::string>() + ".\n"));
  {
    RawDb raw(file);
    raw.dropGuards();
    raw.exec("UPDATE fiscal_journal SET body = replace(body, 'Alice', 'Alicf') WHERE seq = 7");
  }
  const std::string checkpoint = RawDb(file).one("SELECT COUNT(*) FROM fiscal_journal_checkpoints");
  EXPECT_EQ(run("--verify-journal"),
            std::make_pair(1, std::string("Journal des ventes altéré à partir de l'enregistrement n° 7 : empreinte incorrecte.\n")));
  EXPECT_EQ(RawDb(file).one("SELECT COUNT(*) FROM fiscal_journal_checkpoints"), checkpoint);  // read only
  std::string text = archiveText();
  text[text.find("Alice")] = 'B';  // the till's opening
  ASSERT_TRUE(platform::replaceFilePrivately(target, text).ok());
  EXPECT_EQ(run("--verify-archive '" + target.string() + "'"),
            std::make_pair(1, std::string("Archive du journal des ventes altérée à partir de l'enregistrement n° 1 : empreinte incorrecte.\n")));
  EXPECT_EQ(run("--verify-archive '" + (configDir / "none.jsonl").string() + "'"),
            std::make_pair(1, "L'archive « " + (configDir / "none.jsonl").string() + " » ne peut pas être lue.\n"));
  EXPECT_EQ(run("--verify-archive"),
            std::make_pair(2, std::string("--verify-archive attend le fichier de l'archive : vorena-desktop --verify-archive FICHIER\n")));
  ASSERT_TRUE(sql.close(plugins::kDatabaseAddress).ok());
  fs::remove(file);
  EXPECT_EQ(run("--verify-journal"),
            std::make_pair(1, "Aucune base de données de la caisse à « " + (home / "com.vorena.desktop" / "vorena.db").string() +
                                  " » : rien à vérifier.\n"));
  // A file of the letter x lacks the header SQLite looks for, so it is reported as no database,
  // unlike the absent file just before.
  ASSERT_TRUE(platform::replaceFilePrivately(file, std::string(4096, 'x')).ok());
  EXPECT_EQ(run("--verify-journal"),
            std::make_pair(1, std::string("Le journal des ventes ne peut pas être lu : le fichier n'est pas une base de données.\n")));
  EXPECT_FALSE(fs::exists(home / "data"));  // a check writes nothing
  // remove_all deletes the link itself and does not follow it, so the fixture's folder is left
  // alone.
  fs::remove_all(home);
}

}  // namespace
