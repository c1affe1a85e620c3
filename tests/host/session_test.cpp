// The session record and its store, against the in-memory keychain.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "auth/session.hpp"
#include "platform/memory_keychain.hpp"

using namespace vorena;
using auth::Json;
using auth::SessionStore;
using auth::StoredSession;
using platform::MemoryKeychain;
using Op = platform::MemoryKeychain::Op;

namespace {

const std::string kService = "com.vorena.desktop";

// Scope and expiry are both filled in, so comparing a loaded session also covers the optional
// fields.
StoredSession session(std::string token, Json user = nullptr) {
  return StoredSession{std::move(token), "Bearer", std::string("openid profile"), 1700000000u, std::move(user)};
}

// Counts whole units, not bytes: repeating a two-byte character 1013 times gives 2026 bytes.
std::string repeat(const std::string& unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// ---- the JSON record ----------------------------------------------------------------

TEST(SessionRecord, WritesCompactJsonWithKeysInRecordOrder) {
  // Absent optional values are written as null and not left out, so a record has the same five
  // keys in every case.
  EXPECT_EQ(auth::encodeSession({"t", "Bearer", std::nullopt, std::nullopt, nullptr}),
            R"({"access_token":"t","token_type":"Bearer","scope":null,"expires_at":null,"user":null})");
  // The profile's "z" stays ahead of "a", so its keys keep the order they arrived in, and "ö" is
  // written as it is instead of as an escape.
  StoredSession full{"tök", "bearer", "a b", 1700000000u, Json::parse(R"({"z":1,"a":{"y":[1,2]}})")};
  EXPECT_EQ(auth::encodeSession(full),
            R"({"access_token":"tök","token_type":"bearer","scope":"a b","expires_at":1700000000,)"
            R"("user":{"z":1,"a":{"y":[1,2]}}})");
  EXPECT_EQ(auth::decodeSession(auth::encodeSession(full)), full);
}

TEST(SessionRecord, ReadsTolerantlyWhereAllowed) {
  // Key order, unknown keys and surrounding whitespace do not matter. A missing optional field
  // equals null, and an expiry of 0 is a real value, distinct from none.
  struct Case {
    const char* text;
    StoredSession expected;
  };
  const std::vector<Case> cases = {
      {R"({"access_token":"a","token_type":"B"})", {"a", "B", std::nullopt, std::nullopt, nullptr}},
      {R"({"user":{"id":1},"token_type":"B","other":[1],"access_token":"a"})",
       {"a", "B", std::nullopt, std::nullopt, Json::parse(R"({"id":1})")}},
      {R"({"access_token":"a","token_type":"B","scope":null,"expires_at":null,"user":null})",
       {"a", "B", std::nullopt, std::nullopt, nullptr}},
      {R"({"access_token":"a","token_type":"B","expires_at":0,"user":"text"})", {"a", "B", std::nullopt, 0u, "text"}},
      {" {\"access_token\":\"a\",\"token_type\":\"B\",\"scope\":\"s\"}\n", {"a", "B", std::string("s"), std::nullopt, nullptr}},
  };
  for (const auto& c : cases) {
    auto s = auth::decodeSession(c.text);
    ASSERT_TRUE(s.has_value()) << c.text;
    EXPECT_EQ(*s, c.expected) << c.text;
  }
}

TEST(SessionRecord, RefusesWhatIsNotAClearRecord) {
  // A repeated key is refused even when its name is unknown. A required field must be a string, an
  // expiry a whole number of at least 0, and nothing may follow the object.
  for (const char* text : {
           R"({"access_token":"a","token_type":"B","access_token":"b"})",
           R"({"access_token":"a","token_type":"B","scope":"x","scope":"x"})",
           R"({"access_token":"a","token_type":"B","other":1,"other":1})",
           R"({"token_type":"B"})",
           R"({"access_token":"a"})",
           R"({"access_token":1,"token_type":"B"})",
           R"({"access_token":"a","token_type":null})",
           R"({"access_token":"a","token_type":"B","scope":3})",
           R"({"access_token":"a","token_type":"B","expires_at":-1})",
           R"({"access_token":"a","token_type":"B","expires_at":1.5})",
           R"({"access_token":"a","token_type":"B","expires_at":"3600"})",
           R"({"access_token":"a","token_type":"B"} x)",
           R"({"access_token":"a","token_type":"B"}{})",
           R"([{"access_token":"a","token_type":"B"}])",
           R"({"access_token":"a","token_type":"B")",
           "",
       })
    EXPECT_FALSE(auth::decodeSession(text).has_value()) << text;
}

TEST(SessionRecord, CountsUtf16UnitsAndCutsBetweenCharacters) {
  // The characters take 1, 2, 3 and 4 bytes but count 1, 1, 1 and 2 units, because the last one
  // needs a surrogate pair in UTF-16: 10 bytes, 5 units.
  EXPECT_EQ(auth::utf16Length("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), 5u);  // a é € 😀

  const std::string face = "\xF0\x9F\x98\x80";
  // A character counting 2 that would cross the limit opens the next piece.
  auto pieces = auth::cutIntoPieces(repeat("a", 1012) + face + "b");
  // 1012 units plus 2 would make 1014, one above the limit of 1013, so the first piece ends one
  // unit short.
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], repeat("a", 1012));
  EXPECT_EQ(pieces[1], face + "b");
  // Here 1011 plus 2 is exactly 1013, so the face still fits and only "b" moves on.
  pieces = auth::cutIntoPieces(repeat("a", 1011) + face + "b");
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(auth::utf16Length(pieces[0]), 1013u);
  EXPECT_EQ(pieces[1], "b");
  // Multi-byte characters count 1 unit, not their bytes.
  EXPECT_EQ(auth::cutIntoPieces(repeat("\xC3\xA9", 1013)).size(), 1u);
  // One character more is 1014 units, so a second piece begins.
  EXPECT_EQ(auth::cutIntoPieces(repeat("\xC3\xA9", 1014)).size(), 2u);
}

// ---- trimming ----------------------------------------------------------------------

// A session whose record is exactly `units` long, padded in the profile with `filler`
// (a character counting `fillerUnits`).
StoredSession sessionOfLength(std::size_t units, const std::string& filler, std::size_t fillerUnits) {
  // The keys are deliberately out of the trimmed order, and bio and note are the ones trimming
  // drops, so both reordering and removal become visible.
  Json user = Json::parse(R"({"name":"Awa","bio":"","id":7,"email":"a@b.c","sub":"u-7","phone":"+237",
      "company":{"currency_code":"XAF","note":"n","name":"Akwa","id":"c-1","handle":"akwa"}})");
  StoredSession s = session("tok", user);
  // The empty bio is already counted, so the difference is exactly what has to be added. The
  // subtraction is unsigned: units must not be below the length of the bare record.
  std::size_t missing = units - auth::utf16Length(auth::encodeSession(s));
  // Any remainder is filled with one-unit characters: 5 missing units with a two-unit filler give
  // two fillers and one "x". The filler must be a character that JSON does not escape.
  user["bio"] = repeat(filler, missing / fillerUnits) + repeat("x", missing % fillerUnits);
  s.user = user;
  return s;
}

TEST(SessionTrimming, KeepsTheFullProfileUpTo2400UnitsAndTrimsAbove) {
  // Trimming writes the kept fields in this fixed order. The comparison further down uses the
  // dumped text so that the order counts too.
  const Json trimmed = Json::parse(R"({"sub":"u-7","id":7,"name":"Awa","email":"a@b.c","phone":"+237",
      "company":{"id":"c-1","name":"Akwa","handle":"akwa","currency_code":"XAF"}})");
  struct Filler {
    std::string text;
    std::size_t units;
  };
  // These fillers take 1, 2 and 4 bytes, which shows that the limit is measured in UTF-16 units
  // and not in bytes.
  for (const Filler& f : {Filler{"x", 1}, Filler{"\xC3\xA9", 1}, Filler{"\xF0\x9F\x98\x80", 2}}) {
    StoredSession at = sessionOfLength(2400, f.text, f.units);
    ASSERT_EQ(auth::utf16Length(auth::encodeSession(at)), 2400u);
    EXPECT_EQ(auth::fitSessionText(at), auth::encodeSession(at)) << f.text;

    StoredSession above = sessionOfLength(2401, f.text, f.units);
    ASSERT_EQ(auth::utf16Length(auth::encodeSession(above)), 2401u);
    // A single unit above 2400 is enough to lose both bio and note; the token is not touched.
    auto stored = auth::decodeSession(auth::fitSessionText(above));
    ASSERT_TRUE(stored) << f.text;
    EXPECT_EQ(stored->user.dump(), trimmed.dump()) << f.text;
    EXPECT_EQ(stored->accessToken, "tok");
  }
}

TEST(SessionTrimming, CompanyKeyFollowsTheProfile) {
  // The padding alone exceeds 2400 units, so each case below is sure to be trimmed.
  const std::string pad = repeat("x", 2500);
  struct Case {
    Json user;
    Json expected;
  };
  // A company that was absent stays absent, one that is not an object or has no kept field becomes
  // an empty object, and a kept field that is null stays null. A profile that is an array is
  // reduced to an empty object.
  const std::vector<Case> cases = {
      {{{"id", 1}, {"bio", pad}}, {{"id", 1}}},
      {{{"id", 1}, {"company", "Akwa"}, {"bio", pad}}, {{"id", 1}, {"company", Json::object()}}},
      {{{"company", {{"note", pad}}}}, {{"company", Json::object()}}},
      {{{"company", {{"name", "A"}, {"id", nullptr}}}, {"bio", pad}}, {{"company", {{"id", nullptr}, {"name", "A"}}}}},
      {Json::array({pad}), Json::object()},
  };
  for (const auto& c : cases) {
    auto stored = auth::decodeSession(auth::fitSessionText(session("t", c.user)));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->user.dump(), c.expected.dump()) << c.user.dump().substr(0, 60);
  }
}

TEST(SessionTrimming, DropsTheProfileWhenTrimmingIsNotEnough) {
  // The name is a kept field, so its 2500 characters survive trimming and the record is still too
  // long. The whole profile then becomes null.
  auto stored = auth::decodeSession(auth::fitSessionText(session("t", {{"name", repeat("n", 2500)}, {"bio", "b"}})));
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->user.is_null());
  // A long token alone: the profile goes, the token stays whole.
  const std::string token = repeat("k", 3000);
  // The text stays above 2400 units even without a profile, so that length is no upper bound on
  // the result. The real bound is the number of chunks, checked when saving.
  stored = auth::decodeSession(auth::fitSessionText(session(token, {{"id", 1}})));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->accessToken, token);
  EXPECT_TRUE(stored->user.is_null());
}

// ---- the store -------------------------------------------------------------------------

struct SessionStoreTest : ::testing::Test {
  MemoryKeychain keychain;
  SessionStore store{keychain};

  std::set<std::string> accounts() const { return keychain.accounts(kService); }
  // The placeholder makes a missing item fail as a plain text mismatch.
  std::string item(std::size_t chunk) const { return keychain.get(kService, auth::chunkAccount(chunk)).value_or("<none>"); }
  // A session without profile whose record is exactly `units` long.
  static StoredSession ofLength(std::size_t units) {
    // With an empty token this record is 84 units long, so ofLength(5000) gets a token of 4916
    // characters. Below 84 the unsigned subtraction would wrap.
    StoredSession s{"", "Bearer", std::nullopt, std::nullopt, nullptr};
    s.accessToken = repeat("t", units - auth::utf16Length(auth::encodeSession(s)));
    return s;
  }
  // The names a record of n chunks must occupy: the bare account for chunk 0, then numbered ones
  // without gaps.
  std::set<std::string> firstAccounts(std::size_t n) const {
    std::set<std::string> out;
    for (std::size_t k = 0; k < n; ++k) out.insert(auth::chunkAccount(k));
    return out;
  }
};

TEST_F(SessionStoreTest, EmptyKeychainMeansNoSession) {
  auto loaded = store.load();
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_FALSE(loaded.value().has_value());
}

TEST_F(SessionStoreTest, ShortSessionIsOneItemWithHeader) {
  StoredSession s = session("abc", {{"id", 1}, {"company", {{"id", "c"}}}});
  ASSERT_TRUE(store.save(s).ok());
  EXPECT_EQ(accounts(), std::set<std::string>{"oauth_session"});
  // The digit in the header is the number of chunks, and the record follows it directly.
  EXPECT_EQ(item(0), "v2:1:" + auth::encodeSession(s));
  auto loaded = store.load();
  ASSERT_TRUE(loaded.ok() && loaded.value());
  EXPECT_EQ(*loaded.value(), s);
}

TEST_F(SessionStoreTest, LongTokenIsStoredWithoutProfileInFiveChunks) {
  StoredSession s = ofLength(5000);
  // The profile pushes the record further above 2400 units, so saving drops it and exactly 5000
  // units remain. Four chunks hold 4052 and five hold 5065, hence five.
  s.user = {{"id", 1}, {"name", "Awa"}};
  ASSERT_TRUE(store.save(s).ok());
  EXPECT_EQ(accounts(), firstAccounts(5));
  EXPECT_EQ(item(0).rfind("v2:5:", 0), 0u) << item(0).substr(0, 10);
  // Skips the five characters of "v2:5:". The header is not counted in the 1013 units, so the
  // first item is 1018 units long in all.
  std::string assembled = item(0).substr(5);
  EXPECT_EQ(auth::utf16Length(assembled), 1013u);
  for (std::size_t k = 1; k < 5; ++k) {
    EXPECT_LE(auth::utf16Length(item(k)), 1013u);
    assembled += item(k);
  }
  EXPECT_EQ(auth::utf16Length(assembled), 5000u);
  auto loaded = store.load();
  ASSERT_TRUE(loaded.ok() && loaded.value());
  EXPECT_EQ(loaded.value()->accessToken, s.accessToken);
  EXPECT_TRUE(loaded.value()->user.is_null());
}

TEST_F(SessionStoreTest, SixteenChunksFitAndSeventeenAreRefusedLeavingTheOldSession) {
  // 16 times 1013 is 16208 units, the longest record that can be saved.
  ASSERT_TRUE(store.save(ofLength(16 * 1013)).ok());
  EXPECT_EQ(accounts(), firstAccounts(16));
  ASSERT_TRUE(store.load().value().has_value());

  StoredSession old = session("old-token", {{"id", 1}});
  ASSERT_TRUE(store.save(old).ok());
  // Counted just before the refused save. Equal counts afterwards prove that the size is checked
  // before the keychain is touched, which is what keeps the old session whole.
  const int writes = keychain.count(Op::Write);
  const int removals = keychain.count(Op::Remove);
  auto refused = store.save(ofLength(16 * 1013 + 1));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Sauvegarde de session impossible: session trop volumineuse");
  EXPECT_EQ(keychain.count(Op::Write), writes);
  EXPECT_EQ(keychain.count(Op::Remove), removals);
  EXPECT_EQ(*store.load().value(), old);
}

TEST_F(SessionStoreTest, ShorterSessionDeletesTheSurplusChunks) {
  ASSERT_TRUE(store.save(ofLength(5000)).ok());
  ASSERT_EQ(accounts().size(), 5u);
  // 1500 units make chunks of 1013 and 487, so chunks 2, 3 and 4 of the earlier session have to
  // go.
  StoredSession two = ofLength(1500);
  ASSERT_TRUE(store.save(two).ok());
  EXPECT_EQ(accounts(), firstAccounts(2));
  EXPECT_EQ(item(0).rfind("v2:2:", 0), 0u);
  EXPECT_EQ(*store.load().value(), two);
  // Failing deletions of leftovers do not fail the save.
  keychain.failOn(Op::Remove, Error{ErrorCode::Failed, "refus"});
  // The old chunk 1 stays behind, but the new header announces one chunk, so a load does not read
  // it.
  EXPECT_TRUE(store.save(session("x")).ok());
}

TEST_F(SessionStoreTest, HeaderVariantsAndTheSingleItemLayout) {
  const std::string record = auth::encodeSession(session("legacy", {{"id", 9}}));
  struct Case {
    std::string chunk0;
    bool readable;
  };
  // A record without a header is read as it stands. A sign before the count is accepted, and 0 is
  // treated like 1. In "v2:" followed directly by the record, the text up to the next colon is no
  // number, so the JSON reading fails on the header.
  const std::vector<Case> cases = {
      {record, true},
      {"v2:1:" + record, true},
      {"v2:+1:" + record, true},
      {"v2:0:" + record, true},
      {"v2:abc:" + record, false},   // not a count: the whole text is read as JSON
      {"v2:" + record, false},
      {"v2:1:" + record.substr(0, record.size() - 1), false},
      {"v2:1:" + record + "}", false},
      {"v3:1:" + record, false},
  };
  for (const auto& c : cases) {
    keychain.put(kService, "oauth_session", c.chunk0);
    // With a count of 1 this item must be ignored. When the record is unreadable it must be
    // deleted as well, even though no header points to it.
    keychain.put(kService, "oauth_session.1", "leftover");
    auto loaded = store.load();
    ASSERT_TRUE(loaded.ok()) << c.chunk0;
    if (c.readable) {
      ASSERT_TRUE(loaded.value().has_value()) << c.chunk0;
      EXPECT_EQ(loaded.value()->accessToken, "legacy");
      EXPECT_EQ(loaded.value()->user, Json({{"id", 9}}));
    } else {
      EXPECT_FALSE(loaded.value().has_value()) << c.chunk0;
      EXPECT_TRUE(accounts().empty()) << c.chunk0;
    }
  }
}

TEST_F(SessionStoreTest, MissingOrDamagedChunkDeletesEverything) {
  // 2500 units need three chunks: 1013, 1013 and 474.
  ASSERT_TRUE(store.save(ofLength(2500)).ok());
  ASSERT_EQ(accounts().size(), 3u);
  keychain.remove(kService, "oauth_session.2");
  auto loaded = store.load();
  ASSERT_TRUE(loaded.ok());
  EXPECT_FALSE(loaded.value().has_value());
  EXPECT_TRUE(accounts().empty());

  ASSERT_TRUE(store.save(ofLength(2500)).ok());
  keychain.put(kService, "oauth_session.1", "\"garbage");  // closes the token's string early
  loaded = store.load();
  ASSERT_TRUE(loaded.ok());
  EXPECT_FALSE(loaded.value().has_value());
  EXPECT_TRUE(accounts().empty());

  // The discard's own failure is not the load's failure.
  ASSERT_TRUE(store.save(ofLength(2500)).ok());
  keychain.remove(kService, "oauth_session.1");
  // Set after the test's own removal above, which would otherwise fail too. From here the store
  // cannot delete the remains, and the load still answers with no session.
  keychain.failOn(Op::Remove, Error{ErrorCode::Failed, "verrouillé"});
  loaded = store.load();
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_FALSE(loaded.value().has_value());
}

TEST_F(SessionStoreTest, KeychainFailuresHaveTheirTexts) {
  const StoredSession three = ofLength(2500);
  auto save = [&] { return store.save(three); };
  // Reduces the loaded value to a plain status so that save, load and clear fit in one table.
  auto load = [&]() -> Status {
    auto loaded = store.load();
    return loaded.ok() ? okStatus() : Status(loaded.failure());
  };
  auto clear = [&] { return store.clear(); };
  struct Case {
    const char* what;
    Op op;
    Error failure;
    std::string account;
    std::function<Status()> run;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"save, no keychain", Op::Write, Error{ErrorCode::Unavailable, "pas de bus"}, "", save, "Trousseau indisponible: pas de bus"},
      {"save, chunk 2 refused", Op::Write, Error{ErrorCode::Failed, "refus"}, "oauth_session.2", save, "Sauvegarde de session impossible: refus"},
      {"load, no keychain", Op::Read, Error{ErrorCode::Unavailable, "pas de bus"}, "", load, "Trousseau indisponible: pas de bus"},
      {"load, chunk 0", Op::Read, Error{ErrorCode::Failed, "illisible"}, "oauth_session", load, "Lecture de session impossible: illisible"},
      {"load, chunk 1", Op::Read, Error{ErrorCode::Failed, "illisible"}, "oauth_session.1", load, "Lecture de session impossible: illisible"},
      {"clear, no keychain", Op::Remove, Error{ErrorCode::Unavailable, "pas de bus"}, "", clear, "Trousseau indisponible: pas de bus"},
      {"clear, chunk 0", Op::Remove, Error{ErrorCode::Failed, "refus"}, "oauth_session", clear, "Suppression de session impossible: refus"},
  };
  for (const auto& c : cases) {
    // The previous case's failure must be lifted first, or the clear and save that prepare this
    // case would fail. The new failure is set only once three chunks are stored.
    keychain.stopFailing();
    ASSERT_TRUE(store.clear().ok());
    ASSERT_TRUE(store.save(three).ok());
    keychain.failOn(c.op, c.failure, c.account);
    Status outcome = c.run();
    ASSERT_FALSE(outcome.ok()) << c.what;
    EXPECT_EQ(outcome.error(), c.expected) << c.what;
    // Only the text is reworded; the keychain's own error code must reach the caller.
    EXPECT_EQ(outcome.code(), c.failure.code) << c.what;
    // A failing read or deletion never discards anything.
    if (c.op != Op::Write) {
      // For a load this separates a keychain that could not be read from a record that is broken:
      // only the latter is deleted.
      EXPECT_EQ(accounts(), firstAccounts(3)) << c.what;
    }
  }
}

TEST_F(SessionStoreTest, FailedWriteStopsAtTheFailingChunk) {
  ASSERT_TRUE(store.save(session("short")).ok());
  // Chunk 0 is written first and succeeds, so it has already replaced the short session when chunk
  // 1 fails. Chunk 2 is then not attempted, which leaves a single item.
  keychain.failOn(Op::Write, Error{ErrorCode::Failed, "plein"}, "oauth_session.1");
  auto s = store.save(ofLength(2500));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Sauvegarde de session impossible: plein");
  EXPECT_EQ(item(0).rfind("v2:3:", 0), 0u);
  EXPECT_EQ(accounts(), std::set<std::string>{"oauth_session"});
  // Chunk 0 now announces chunks that were never written: the next load discards it.
  keychain.stopFailing();
  auto loaded = store.load();
  ASSERT_TRUE(loaded.ok());
  EXPECT_FALSE(loaded.value().has_value());
  EXPECT_TRUE(accounts().empty());
}

TEST_F(SessionStoreTest, ClearRemovesEveryChunkAndAcceptsNothingStored) {
  ASSERT_TRUE(store.clear().ok());
  ASSERT_TRUE(store.save(ofLength(5000)).ok());
  keychain.put(kService, "unrelated", "kept");
  // Only a failure on chunk 0 makes clear fail, as the table above shows. A later chunk that
  // refuses is passed over, and chunk 4 behind it is still removed.
  keychain.failOn(Op::Remove, Error{ErrorCode::Failed, "refus"}, "oauth_session.3");
  ASSERT_TRUE(store.clear().ok());
  EXPECT_EQ(accounts(), (std::set<std::string>{"oauth_session.3", "unrelated"}));
  keychain.stopFailing();
  // Chunk 0 and its count are already gone, yet chunk 3 is found and removed, so clearing does not
  // depend on the header. Other accounts of the same service stay.
  ASSERT_TRUE(store.clear().ok());
  EXPECT_EQ(accounts(), std::set<std::string>{"unrelated"});
}

}  // namespace
