// auth_restore, auth_access_token, auth_logout and auth_embed_token through the router, with
// the in-memory keychain, against local HTTP servers and against the real simulator.
#include <gtest/gtest.h>

#include <fstream>

#include "local_server.hpp"
#include "raw_http.hpp"
#include "recording_api.hpp"
#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <stdexcept>
#include <thread>

#include "auth/auth_commands.hpp"
#include "auth/profile.hpp"
#include "auth/session.hpp"
#include "host_fixture.hpp"
#include "sim_fixture.hpp"

using namespace vorena;
using auth::SessionStore;
using auth::StoredSession;
using bridge::Json;
using Op = platform::MemoryKeychain::Op;

namespace {

const std::string kService = "com.vorena.desktop";
// The tests that look for leaks search messages and log lines for this token, or for the word
// SECRET in it.
const std::string kToken = "access-SECRET-4f1c";

// A platform API on 127.0.0.1 whose answers each test sets, recording what it was sent.
struct SessionAnswers {
  test::ApiAnswer me{200, R"({"id":7,"name":"Awa","company":{"id":"c-1"}})"};
  test::ApiAnswer embed{200, R"({"access_token":"embed-SECRET-99","token_type":"Bearer","company_id":"c-1"})"};
  // Any path but the profile's gets `embed`, so a wrongly built address is not refused here. Tests
  // that care compare the recorded path.
  const test::ApiAnswer& answerFor(const std::string& path) const { return path == "/oauth/connect/me" ? me : embed; }
};
using FakeApi = test::RecordingApi<SessionAnswers>;

// An address where nothing listens: a port the system just handed out and took back.
std::string deadUrl() { return "http://127.0.0.1:" + std::to_string(test::freeLoopbackPort()); }

// The store works on the same keychain as the commands behind call(), so a session saved here is
// the one they find, and what they change or delete shows up in stored() and items().
struct SessionCommands : test::HostFixture {
  FakeApi api;
  SessionStore store{keychain};

  // The default expiry, read as Unix time, is in November 2023, so tests using it run with an
  // expired session. A failed ASSERT leaves only this helper, and the test goes on.
  void storeSession(Json user, std::optional<std::uint64_t> expiresAt = 1700000000u) {
    ASSERT_TRUE(store.save({kToken, "Bearer", std::string("openid"), expiresAt, std::move(user)}).ok());
  }
  // Both an empty keychain and a failed load give nullopt, but the failed load also marks the test
  // as failed.
  std::optional<StoredSession> stored() {
    auto loaded = store.load();
    EXPECT_TRUE(loaded.ok());
    return loaded.ok() ? loaded.value() : std::nullopt;
  }
  // A long session is split over several accounts, so an empty set shows that no piece was left
  // behind.
  std::set<std::string> items() const { return keychain.accounts(kService); }
  Json apiArgs(const std::string& url) const { return {{"apiUrl", url}}; }
};

// ---- auth_restore ------------------------------------------------------------------------

TEST_F(SessionCommands, RestoreWithoutSessionAnswersNullAndAsksNothing) {
  auto o = call("auth_restore", apiArgs(api.url()));
  ASSERT_TRUE(o.ok()) << o.error();
  EXPECT_TRUE(o.value().is_null());
  // With no session there is no token to present, so the platform must not be contacted at all.
  EXPECT_TRUE(api.seen().empty());
}

TEST_F(SessionCommands, RestoreRefreshesTheStoredProfile) {
  storeSession({{"id", 7}, {"name", "old"}});
  // The three trailing slashes must vanish from the request: the path recorded below is
  // "/oauth/connect/me", with no empty segments before it.
  auto o = call("auth_restore", apiArgs(api.url() + "///"));
  ASSERT_TRUE(o.ok()) << o.error();
  EXPECT_EQ(o.value(), Json::parse(api.me.body));
  auto seen = api.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/oauth/connect/me");
  EXPECT_EQ(seen[0].authorization, "Bearer " + kToken);
  EXPECT_EQ(seen[0].accept, "application/json");
  auto s = stored();
  ASSERT_TRUE(s);
  // The profile is replaced as a whole, from {"id":7,"name":"old"} to the platform's answer
  // including its company, while token and expiry stay as they were.
  EXPECT_EQ(s->user, Json::parse(api.me.body));
  EXPECT_EQ(s->accessToken, kToken);
  EXPECT_EQ(s->expiresAt, 1700000000u);
}

TEST_F(SessionCommands, RestoreAnswered401DeletesTheSession) {
  storeSession({{"id", 7}});
  api.me = {401, R"({"message":"révoqué"})"};
  auto o = call("auth_restore", apiArgs(api.url()));
  ASSERT_TRUE(o.ok()) << o.error();
  EXPECT_TRUE(o.value().is_null());
  // Here null means the session is gone, unlike a null answered because the stored profile is
  // null. The keychain tells the two apart.
  EXPECT_TRUE(items().empty());
  auto token = call("auth_access_token");
  ASSERT_TRUE(token.ok());
  EXPECT_TRUE(token.value().is_null());
}

TEST_F(SessionCommands, Restore401WhoseDeletionFailsReportsTheDeletion) {
  storeSession({{"id", 7}});
  api.me = {401, ""};
  // The deletion error must win over the null that a 401 normally gives, or the page would believe
  // the session forgotten while its token is still stored.
  keychain.failOn(Op::Remove, Error{ErrorCode::Failed, "verrouillé"}, "oauth_session");
  auto o = call("auth_restore", apiArgs(api.url()));
  ASSERT_FALSE(o.ok());
  EXPECT_EQ(o.error(), "Suppression de session impossible: verrouillé");
}

TEST_F(SessionCommands, RestoreKeepsTheSessionWhenThePlatformCannotAnswer) {
  struct Case {
    const char* what;
    FakeApi::Answer answer;
    bool reachable;
  };
  // Only a 401 ends a session. The empty answer of "offline" is never sent, as that case calls a
  // dead port.
  const std::vector<Case> cases = {
      {"offline", {}, false},
      {"server error", {500, R"({"message":"panne"})"}, true},
      {"forbidden", {403, ""}, true},
      {"body not JSON", {200, "<html>oops</html>"}, true},
  };
  // The second profile is null: the command then answers null although the session is kept. The
  // two profiles and four failures make eight runs.
  for (const Json& profile : {Json{{"id", 7}, {"name", "Awa"}}, Json()}) {
    for (const auto& c : cases) {
      storeSession(profile);
      // The raw item is compared, not the parsed session, so a rewrite that changed its bytes
      // would show as well.
      const auto before = keychain.get(kService, "oauth_session");
      api.me = c.answer;
      auto o = call("auth_restore", apiArgs(c.reachable ? api.url() : deadUrl()));
      ASSERT_TRUE(o.ok()) << c.what << ": " << o.error();
      EXPECT_EQ(o.value(), profile) << c.what;
      EXPECT_EQ(keychain.get(kService, "oauth_session"), before) << c.what;
    }
  }
}

// The platform out of reach is one line for the whole outage, and its return one more; a
// platform that answers, even badly, is no outage.
TEST_F(SessionCommands, AnOutageIsLoggedOnceWhenItBeginsAndOnceWhenItEnds) {
  storeSession({{"id", 7}});
  // Kept in a variable because each deadUrl() call may return another port, while the expected log
  // lines name this one.
  const std::string dead = deadUrl();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(call("auth_restore", apiArgs(dead)).ok());
  // Another command meeting the same outage adds no line, so the outage is tracked across commands
  // and not for each one.
  EXPECT_FALSE(call("auth_embed_token", apiArgs(dead)).ok());
  // A 500 still proves that the platform can be reached. The first restore below logs the return,
  // the second logs nothing, and the third, on the dead port, opens a new outage.
  api.me = {500, "panne"};
  ASSERT_TRUE(call("auth_restore", apiArgs(api.url())).ok());
  ASSERT_TRUE(call("auth_restore", apiArgs(api.url())).ok());
  ASSERT_TRUE(call("auth_restore", apiArgs(dead)).ok());
  log->flush();
  std::ifstream in(logDir / plugins::kLogFileName);
  std::vector<std::string> lines;
  // Cuts the 22 characters of date and time, whose values vary. A shorter line would make substr
  // throw.
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(std::string("[2025-01-31][12:00:00]").size()));
  const std::vector<std::string> expected = {
      "[warning] plateforme injoignable depuis l'hôte (" + dead + ") [unavailable]: Profil indisponible: connexion refusée",
      "[info] plateforme de nouveau joignable depuis l'hôte (" + api.url() + ")",
      "[warning] plateforme injoignable depuis l'hôte (" + dead + ") [unavailable]: Profil indisponible: connexion refusée",
  };
  // The whole file is compared, so any additional line fails the test, not just a repeated outage
  // message.
  EXPECT_EQ(lines, expected);
  for (const auto& line : lines) EXPECT_EQ(line.find(kToken), std::string::npos);
}

TEST_F(SessionCommands, RestoreReportsAnUnreadableKeychain) {
  // An unreadable keychain is an error and not null, because null would tell the page that nobody
  // is signed in.
  keychain.failOn(Op::Read, Error{ErrorCode::Failed, "refus"});
  auto o = call("auth_restore", apiArgs(api.url()));
  ASSERT_FALSE(o.ok());
  EXPECT_EQ(o.error(), "Lecture de session impossible: refus");
}

TEST_F(SessionCommands, RestoreOfABrokenRecordAnswersNull) {
  // Joined, the two pieces form well-formed JSON, so the record is not broken by its syntax. Both
  // items must be gone afterwards, the numbered one included.
  keychain.put(kService, "oauth_session", "v2:3:{\"access_token\":\"x\",");
  keychain.put(kService, "oauth_session.1", "\"token_type\":\"Bearer\"}");
  auto o = call("auth_restore", apiArgs(api.url()));
  ASSERT_TRUE(o.ok()) << o.error();
  EXPECT_TRUE(o.value().is_null());
  EXPECT_TRUE(items().empty());
  EXPECT_TRUE(api.seen().empty());
}

// ---- the profile request on its own ------------------------------------------------------

TEST_F(SessionCommands, ProfileFailureTexts) {
  struct Case {
    FakeApi::Answer answer;
    std::string expectedPrefix;
    bool exact;
  };
  // The 401 carries valid JSON to show that the status decides before the body is read. A redirect
  // is reported as a failure, and JSON followed by stray text counts as unreadable. Where `exact`
  // is false, the parser's own message follows the prefix and is not pinned.
  const std::vector<Case> cases = {
      {{401, R"({"id":1})"}, "unauthorized", true},
      {{500, ""}, "Profil indisponible: HTTP 500", true},
      {{404, "{}"}, "Profil indisponible: HTTP 404", true},
      {{302, ""}, "Profil indisponible: HTTP 302", true},
      {{200, ""}, "Profil illisible: ", false},
      {{200, R"({"id":1} tail)"}, "Profil illisible: ", false},
  };
  for (const auto& c : cases) {
    api.me = c.answer;
    auto p = auth::fetchProfile(api.url(), kToken);
    ASSERT_FALSE(p.ok()) << c.expectedPrefix;
    if (c.exact)
      EXPECT_EQ(p.error(), c.expectedPrefix);
    else
      EXPECT_EQ(p.error().rfind(c.expectedPrefix, 0), 0u) << p.error();
  }
  auto offline = auth::fetchProfile(deadUrl(), kToken);
  ASSERT_FALSE(offline.ok());
  EXPECT_EQ(offline.error().rfind("Profil indisponible: ", 0), 0u) << offline.error();
  // No answer means no status, so the text must give the connection error and not an "HTTP" code.
  EXPECT_EQ(offline.error().find("HTTP"), std::string::npos) << offline.error();
  EXPECT_EQ(offline.error().find(kToken), std::string::npos);
}

// ---- auth_access_token and auth_logout ----------------------------------------------------

TEST_F(SessionCommands, AccessTokenIgnoresThePastExpiry) {
  auto none = call("auth_access_token");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none.value().is_null());
  // One second after the epoch is long past, yet the token is handed out: this command does not
  // judge the expiry.
  storeSession(nullptr, /*expiresAt=*/1u);
  auto o = call("auth_access_token");
  ASSERT_TRUE(o.ok()) << o.error();
  EXPECT_EQ(o.value(), kToken);
  // The error code picks the text: Unavailable gives "Trousseau indisponible", while Failed gives
  // "Lecture de session impossible" in the restore test.
  keychain.failOn(Op::Read, Error{ErrorCode::Unavailable, "pas de bus"});
  auto failed = call("auth_access_token");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Trousseau indisponible: pas de bus");
}

TEST_F(SessionCommands, LogoutForgetsEveryChunkAndSucceedsWithNothingStored) {
  auto empty = call("auth_logout");
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_TRUE(empty.value().is_null());

  // 2500 characters do not fit in one item. The count of three is asserted first, so that the
  // empty set after logout proves the extra pieces were removed and not just the main item.
  ASSERT_TRUE(store.save({std::string(2500, 'k'), "Bearer", std::nullopt, std::nullopt, nullptr}).ok());
  ASSERT_EQ(items().size(), 3u);
  auto o = call("auth_logout");
  ASSERT_TRUE(o.ok()) << o.error();
  EXPECT_TRUE(o.value().is_null());
  EXPECT_TRUE(items().empty());
  // Logout is local: it clears the keychain and sends the platform nothing.
  EXPECT_TRUE(api.seen().empty());

  storeSession(nullptr);
  keychain.failOn(Op::Remove, Error{ErrorCode::Failed, "refus"});
  auto failed = call("auth_logout");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Suppression de session impossible: refus");
}

// ---- auth_embed_token -----------------------------------------------------------------------

TEST_F(SessionCommands, EmbedTokenPairAndRequest) {
  storeSession({{"id", 7}});
  auto o = call("auth_embed_token", apiArgs(api.url() + "/"));
  ASSERT_TRUE(o.ok()) << o.error();
  // Compared as text, so the answer holds exactly these two fields. The platform's token_type is
  // dropped and its names become camel case.
  EXPECT_EQ(o.value().dump(), R"({"accessToken":"embed-SECRET-99","companyId":"c-1"})");
  auto seen = api.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/oauth/connect/embed-token");
  EXPECT_EQ(seen[0].authorization, "Bearer " + kToken);
  EXPECT_EQ(seen[0].accept, "application/json");
  // The POST has no body, so the bearer header alone tells the platform whose embed token is
  // wanted.
  EXPECT_TRUE(seen[0].body.empty());
}

TEST_F(SessionCommands, EmbedTokenFailureTexts) {
  struct Case {
    FakeApi::Answer answer;
    std::string expected;
    bool prefixOnly = false;
  };
  // The 400 comes with a complete pair, which must not be used since the status decides first. A
  // field of the wrong type counts as absent, and access_token is checked before company_id, so an
  // array or an object lacking the token gets the access_token text.
  const std::vector<Case> cases = {
      {{401, R"({"message":"expiré"})"}, "unauthorized"},
      {{503, "{}"}, "Échange du token embarqué refusé: HTTP 503"},
      {{400, R"({"access_token":"a","company_id":"c"})"}, "Échange du token embarqué refusé: HTTP 400"},
      {{200, "<html>"}, "Réponse du token embarqué illisible: ", true},
      // A cut-off answer: the parser's message must not carry the token it stopped in.
      {{200, R"({"access_token":"embed-SECRET-99)"}, "Réponse du token embarqué illisible: ", true},
      {{200, R"({"company_id":"c"})"}, "access_token absent de la réponse"},
      {{200, R"({"access_token":5,"company_id":"c"})"}, "access_token absent de la réponse"},
      {{200, R"(["access_token"])"}, "access_token absent de la réponse"},
      {{200, R"({"access_token":"e"})"}, "company_id absent de la réponse"},
      {{200, R"({"access_token":"e","company_id":12})"}, "company_id absent de la réponse"},
  };
  // Saved once for the whole loop. Had the 401 of the first case deleted it, the second would
  // report a missing session instead of HTTP 503.
  storeSession({{"id", 7}});
  const auto before = keychain.get(kService, "oauth_session");
  for (const auto& c : cases) {
    api.embed = c.answer;
    auto o = call("auth_embed_token", apiArgs(api.url()));
    ASSERT_FALSE(o.ok()) << c.expected;
    if (c.prefixOnly)
      EXPECT_EQ(o.error().rfind(c.expected, 0), 0u) << o.error();
    else
      EXPECT_EQ(o.error(), c.expected);
    // The shared word covers both secrets at once, the session token that was sent and the embed
    // token in the cut-off answer.
    EXPECT_EQ(o.error().find("SECRET"), std::string::npos) << o.error();
    // No failure, 401 included, touches the stored session.
    EXPECT_EQ(keychain.get(kService, "oauth_session"), before) << c.expected;
  }
  // "impossible" marks an exchange that got no answer, "refusé" one the platform answered with an
  // error status.
  auto offline = call("auth_embed_token", apiArgs(deadUrl()));
  ASSERT_FALSE(offline.ok());
  EXPECT_EQ(offline.error().rfind("Échange du token embarqué impossible: ", 0), 0u) << offline.error();
}

TEST_F(SessionCommands, EmbedTokenWithoutUsableSession) {
  auto none = call("auth_embed_token", apiArgs(api.url()));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "Session introuvable — reconnectez-vous.");
  // A damaged record reads like a missing one, since signing in again mends both. A keychain that
  // cannot be read keeps its own text, as the session may still be there.
  keychain.put(kService, "oauth_session", "{damaged");
  auto damaged = call("auth_embed_token", apiArgs(api.url()));
  ASSERT_FALSE(damaged.ok());
  EXPECT_EQ(damaged.error(), "Session introuvable — reconnectez-vous.");
  keychain.failOn(Op::Read, Error{ErrorCode::Failed, "refus"});
  auto unreadable = call("auth_embed_token", apiArgs(api.url()));
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error(), "Lecture de session impossible: refus");
  // In all three cases the command stops at the session, before any request.
  EXPECT_TRUE(api.seen().empty());
}

// ---- a dying worker ---------------------------------------------------------------------------

class ThrowingKeychain final : public platform::Keychain {
 public:
  // These throw where a keychain normally returns an error, so the exception leaves the command's
  // own code and tests what catches it around the job.
  Result<std::string> read(const std::string&, const std::string&) override { throw std::runtime_error("panne"); }
  Status write(const std::string&, const std::string&, const std::string&) override { throw std::runtime_error("panne"); }
  Status remove(const std::string&, const std::string&) override { throw std::runtime_error("panne"); }
};

TEST(SessionCommandWorkers, DyingWorkerGivesTheRowsText) {
  bridge::WorkerPool blocking{2}, runtime{1};
  // Jobs handed to the third argument run at once on the calling thread, because this test has no
  // main loop to post them to. The pools are declared first so that they outlive the router built
  // on them.
  bridge::Router router{blocking, runtime, [](std::function<void()> job) { job(); }};
  ThrowingKeychain keychain;
  test::FakeBrowser browser;
  platform::FixedSocketOwners owners;
  auth::registerAuthCommands(router, keychain, browser, owners);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"auth_restore", "Tâche de restauration interrompue: panne"},
      {"auth_access_token", "Tâche interrompue: panne"},
      {"auth_logout", "Tâche de déconnexion interrompue: panne"},
      {"auth_embed_token", "Tâche interrompue: panne"},
  };
  // Each text is the command's own prefix followed by the exception's message, "panne".
  for (const auto& [name, expected] : cases) {
    std::promise<bridge::Outcome> done;
    // Nothing is sent to this address, because the keychain throws first. get() blocks until the
    // callback has run, so a command that never answered would hang the test instead of failing
    // it.
    router.call(name, {{"apiUrl", "http://127.0.0.1:1"}}, [&done](bridge::Outcome o) { done.set_value(std::move(o)); });
    auto o = done.get_future().get();
    ASSERT_FALSE(o.ok()) << name;
    EXPECT_EQ(o.error(), expected);
  }
}

// ---- against the platform simulator -----------------------------------------------------------

TEST_F(SessionCommands, SimulatorRestoreEmbedAndRevocation) {
  simtest::SimProcess sim;
  auto control = sim.client();
  const std::string email = "gerant@akwa.demo";
  // The simulator's control path issues a token directly, so no browser sign-in is needed.
  auto issued = control.Post("/__control/token", Json{{"email", email}, {"kind", "access"}}.dump(), "application/json");
  ASSERT_TRUE(issued && issued->status == 200) << (issued ? issued->body : "no answer");
  const Json grant = Json::parse(issued->body);
  // Saved with a null profile, so the one returned and stored below can only have come from the
  // simulator.
  ASSERT_TRUE(store.save({grant["access_token"].get<std::string>(), "Bearer", std::nullopt, std::nullopt, nullptr}).ok());

  auto profile = call("auth_restore", apiArgs(sim.base() + "/"));
  ASSERT_TRUE(profile.ok()) << profile.error();
  EXPECT_EQ(profile.value()["email"], email);
  EXPECT_EQ(profile.value()["company"]["id"], grant["company_id"]);
  EXPECT_EQ(stored()->user, profile.value());

  auto pair = call("auth_embed_token", apiArgs(sim.base()));
  ASSERT_TRUE(pair.ok()) << pair.error();
  EXPECT_EQ(pair.value()["companyId"], grant["company_id"]);
  EXPECT_FALSE(pair.value()["accessToken"].get<std::string>().empty());
  // The embed token must be a new one: handing out the session token would also pass the check for
  // a non-empty string.
  EXPECT_NE(pair.value()["accessToken"], grant["access_token"]);

  auto revoked = control.Post("/__control/revoke", Json{{"email", email}}.dump(), "application/json");
  ASSERT_TRUE(revoked && revoked->status == 200);
  // The order matters. The embed token command reports the revocation but keeps the session, and
  // the restore after it deletes it. The other way round, this call would find no session and give
  // another text.
  auto refused = call("auth_embed_token", apiArgs(sim.base()));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "unauthorized");
  EXPECT_FALSE(items().empty());

  auto restored = call("auth_restore", apiArgs(sim.base()));
  ASSERT_TRUE(restored.ok()) << restored.error();
  EXPECT_TRUE(restored.value().is_null());
  EXPECT_TRUE(items().empty());
  auto token = call("auth_access_token");
  ASSERT_TRUE(token.ok());
  EXPECT_TRUE(token.value().is_null());
}

}  // namespace
