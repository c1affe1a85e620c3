// auth_login: the authorization address, the callback, the token exchange, the profile and
// the stored session — against a local API stand-in, and end to end through the simulator.
#include <gtest/gtest.h>

#include "local_server.hpp"
#include "recording_api.hpp"
#include <curl/curl.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "auth/authorize_url.hpp"
#include "auth/login.hpp"
#include "auth/pkce.hpp"
#include "auth/session.hpp"
#include "auth/status_page.hpp"
#include "auth/token_exchange.hpp"
#include "base/text.hpp"
#include "host_fixture.hpp"
#include "other_account.hpp"
#include "platform/browser.hpp"
#include "platform/linux/socket_owner_procnet.hpp"
#include "platform/memory_keychain.hpp"
#include "raw_http.hpp"
#include "sim_fixture.hpp"

namespace {

using namespace vorena;
using namespace vorena::auth;
using namespace std::chrono_literals;
using bridge::Json;
using Pairs = std::vector<std::pair<std::string, std::string>>;
using Clock = std::chrono::steady_clock;

const std::string kClient = "0f8c7a3e-4b1d-4e8a-9d6b-2c5f1a7e9b30";
// In the LoginFlow tests port 8462 is only text sent to the API: the listener sits on a free port
// and the scripted browser sends its callback straight there. The end-to-end and system browser
// tests really use 8462, because the simulator redirects to this address.
const std::string kRedirect = "http://localhost:8462/callback";
const std::string kScope = "openid profile email company";
// The keychain service the session is stored under. An empty account list for it is how the tests
// show that a failed sign-in stored nothing.
const std::string kService = "com.vorena.desktop";

std::uint64_t nowSeconds() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// Cuts the address at its path and reads it with the product's own callback decoder. A bad address
// is recorded as a failure without stopping, because this also runs on the browsers' worker
// threads and has to return something; the caller then gets no pairs.
Pairs queryOf(const std::string& url) {
  auto at = url.find("/oauth/connect");
  if (at == std::string::npos) {
    ADD_FAILURE() << "not an authorization address: " << url;
    return {};
  }
  auto pairs = callbackQuery(url.substr(at));
  EXPECT_TRUE(pairs.ok());
  return pairs ? pairs.value() : Pairs{};
}

// Returns the first match, unlike the product code, which keeps the last one. The "<absent>"
// marker tells a missing key from a key with an empty value.
std::string valueOf(const Pairs& pairs, const std::string& key) {
  for (const auto& [k, v] : pairs)
    if (k == key) return v;
  return "<absent>";
}

// ---- the authorization address ---------------------------------------------------------

TEST(LoginAuthorizeUrl, CarriesTheSevenPairsInOrderFormEncoded) {
  // The scope's spaces become "+", while ":" and "/" in the redirect become %3A and %2F. The "-"
  // and "_" of the state and challenge stay as they are.
  auto url = buildAuthorizeUrl({"https://app.vorena.test", kClient, kRedirect, kScope, "St4te_-", "Ch4llenge-_"});
  ASSERT_TRUE(url.ok()) << url.error();
  EXPECT_EQ(url.value(),
            "https://app.vorena.test/oauth/connect?client_id=0f8c7a3e-4b1d-4e8a-9d6b-2c5f1a7e9b30"
            "&redirect_uri=http%3A%2F%2Flocalhost%3A8462%2Fcallback&response_type=code"
            "&scope=openid+profile+email+company&state=St4te_-&code_challenge=Ch4llenge-_"
            "&code_challenge_method=S256");
}

TEST(LoginAuthorizeUrl, RemovesEveryTrailingSlashAndEncodesEveryValue) {
  struct Case {
    std::string appUrl, prefix;
  };
  // Trailing slashes go, but a path stays: "/merchant//" ends as "/merchant/oauth/connect".
  const std::vector<Case> cases = {
      {"https://app.vorena.test", "https://app.vorena.test/oauth/connect?"},
      {"https://app.vorena.test/", "https://app.vorena.test/oauth/connect?"},
      {"https://app.vorena.test///", "https://app.vorena.test/oauth/connect?"},
      {"http://localhost:3110//", "http://localhost:3110/oauth/connect?"},
      {"https://app.vorena.test/merchant//", "https://app.vorena.test/merchant/oauth/connect?"},
  };
  for (const auto& c : cases) {
    auto url = buildAuthorizeUrl({c.appUrl, kClient, kRedirect, kScope, "s", "c"});
    ASSERT_TRUE(url.ok()) << c.appUrl << ": " << url.error();
    EXPECT_EQ(url.value().substr(0, c.prefix.size()), c.prefix) << url.value();
    // The "//" after the scheme is followed by the host, so "//oauth" can only show up if a
    // trailing slash was left in place.
    EXPECT_EQ(url.value().find("//oauth"), std::string::npos) << url.value();
  }
  // Each value holds characters that have a meaning in a query. A literal "+" must become %2B,
  // since a bare one would be decoded as a space; "é" is two bytes in UTF-8 and gives %C3%A9.
  auto odd = buildAuthorizeUrl({"https://a.test", "a&b=c+d é", "x y", "read write+admin", "s/t", "c"});
  ASSERT_TRUE(odd.ok());
  EXPECT_NE(odd.value().find("client_id=a%26b%3Dc%2Bd+%C3%A9&redirect_uri=x+y&"), std::string::npos) << odd.value();
  EXPECT_NE(odd.value().find("&scope=read+write%2Badmin&state=s%2Ft&"), std::string::npos) << odd.value();
  // Decoded again, the values are exactly the ones given.
  Pairs pairs = queryOf(odd.value());
  const Pairs expected = {{"client_id", "a&b=c+d é"}, {"redirect_uri", "x y"},      {"response_type", "code"},
                          {"scope", "read write+admin"}, {"state", "s/t"},          {"code_challenge", "c"},
                          {"code_challenge_method", "S256"}};
  EXPECT_EQ(pairs, expected);
}

TEST(LoginAuthorizeUrl, AnUnparsableAppUrlIsRefusedWithTheParserMessage) {
  // Covers an empty address, one that is empty once its slash is removed, addresses with no
  // scheme, a space in the host, a port above 65535 and an IPv6 bracket left open.
  for (std::string appUrl : {"", "/", "not a url", "app.vorena.test", "https://exa mple.test", "https://a.test:99999",
                             "https://[::1"}) {
    auto url = buildAuthorizeUrl({appUrl, kClient, kRedirect, kScope, "s", "c"});
    ASSERT_FALSE(url.ok()) << appUrl << " gave " << url.value();
    const std::string prefix = "Invalid app URL: ";
    EXPECT_EQ(url.error().substr(0, prefix.size()), prefix) << url.error();
    // The parser's own explanation must follow the prefix; the prefix alone is not enough.
    EXPECT_GT(url.error().size(), prefix.size()) << appUrl;
  }
}

// ---- reading the callback's query -------------------------------------------------------

TEST(LoginCallbackQuery, DecodesPairsInOrderAsAFormDecoderDoes) {
  struct Case {
    std::string target;
    Pairs pairs;
  };
  // Empty pieces between "&" are skipped, a key without "=" gets an empty value, and only the
  // first "=" splits, so "a=b=c" gives "b=c". Broken escapes such as %zz stay as typed. %FF is not
  // valid UTF-8 and becomes the replacement character, bytes EF BF BD. The fragment after "#" is
  // dropped, and the path is not checked here.
  const std::vector<Case> cases = {
      {"/callback", {}},
      {"/callback?", {}},
      {"/callback?code=a%2Bb+c&state=x", {{"code", "a+b c"}, {"state", "x"}}},
      {"/callback?state=1&state=2", {{"state", "1"}, {"state", "2"}}},
      {"/callback?code=", {{"code", ""}}},
      {"/callback?code", {{"code", ""}}},
      {"/callback?&&code=1&", {{"code", "1"}}},
      {"/callback?a=b=c", {{"a", "b=c"}}},
      {"/callback?bad=%zz%4", {{"bad", "%zz%4"}}},
      {"/callback?e=%C3%A9&x=%FF", {{"e", "é"}, {"x", "\xEF\xBF\xBD"}}},
      {"/callbackxyz/more?code=c#state=frag", {{"code", "c"}}},
  };
  for (const auto& c : cases) {
    auto pairs = callbackQuery(c.target);
    ASSERT_TRUE(pairs.ok()) << c.target << ": " << pairs.error();
    EXPECT_EQ(pairs.value(), c.pairs) << c.target;
  }
}

TEST(LoginCallbackQuery, KeepsTheLastStateErrorAndCodeOnly) {
  // For a repeated key the last value wins, even an empty one: the code goes from "c1" to "",
  // which is still present and differs from no code.
  CallbackParams p = pickCallbackParams(
      {{"state", "one"}, {"code", "c1"}, {"error_description", "ignored"}, {"state", "two"}, {"code", ""}});
  EXPECT_EQ(p.state, "two");
  EXPECT_EQ(p.code, "");
  EXPECT_FALSE(p.error.has_value());
  // Names are matched exactly, so "State" with a capital and "codes" leave all three fields unset.
  CallbackParams none = pickCallbackParams({{"State", "x"}, {"codes", "y"}});
  EXPECT_FALSE(none.state || none.code || none.error);
}

TEST(LoginCallbackQuery, AnUnparsableTargetGivesTheParserMessageOnly) {
  // A control character in the path or the query makes the target unreadable. The message must not
  // quote the target, because the query can carry a real authorization code.
  for (std::string target : {"/callback?code=SECRET\x7f", "/callback\x01?code=SECRET", "/callback?code=SECRET\t"}) {
    auto pairs = callbackQuery(target);
    ASSERT_FALSE(pairs.ok());
    EXPECT_FALSE(pairs.error().empty());
    EXPECT_EQ(pairs.error().find("SECRET"), std::string::npos) << pairs.error();
  }
}

// ---- the status page -------------------------------------------------------------------

TEST(LoginStatusPage, HasTheFixedStructureTextsClassesIconsAndColours) {
  struct Case {
    bool success;
    std::string title, statusClass, eyebrow, icon, notIcon;
  };
  // The last field is the icon of the other outcome. Checking that it is absent catches a page
  // that draws both icons or the wrong one.
  const std::vector<Case> cases = {
      {true, "Connexion réussie", "success", "Connexion sécurisée", "m7.5 12.5 3 3 6-7", "m9 9 6 6m0-6-6 6"},
      {false, "Échec de la connexion", "error", "Connexion interrompue", "m9 9 6 6m0-6-6 6", "m7.5 12.5 3 3 6-7"},
  };
  auto has = [](const std::string& page, const std::string& piece) { return page.find(piece) != std::string::npos; };
  for (const auto& c : cases) {
    const std::string page = statusPage(c.success);
    SCOPED_TRACE(c.title);
    // The pieces are looked up one by one, so their order in the page is free, but the text and
    // spacing of each must match exactly.
    for (const std::string& piece : std::vector<std::string>{
             "<html lang=\"fr\">", "<meta charset=\"utf-8\">",
             "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">",
             "<meta name=\"color-scheme\" content=\"light\">", "<title>" + c.title + " | Vorena</title>",
             "--primary:#fd982e", "--primary-soft:#fff7ed", "--success:#10b981", "--success-soft:#ecfdf5",
             "--error:#ef4444", "--error-soft:#fef2f2", "--slate-900:#0f172a", "--slate-600:#475569",
             "--slate-500:#64748b", "--slate-200:#e2e8f0", "--surface:#fff", "--background:#fffcfa",
             "\"Avenir Next\",\"Segoe UI\"", "Georgia", "max-width:480px", "radial-gradient", "border-radius:24px",
             "prefers-reduced-motion:reduce", "max-width:520px", "aria-label=\"Vorena\"",
             "<span class=\"brand-name\">Vorena</span>", "width:42px;height:42px",
             "<section class=\"card\" aria-live=\"polite\">", "width:64px;height:64px",
             "<div class=\"status-icon " + c.statusClass + "\"><svg width=\"24\" height=\"24\" viewBox=\"0 0 24 24\"",
             "<path d=\"" + c.icon + "\"/>", "<p class=\"eyebrow\">" + c.eyebrow + "</p>", "<h1>" + c.title + "</h1>",
             "<p class=\"message\">L'autorisation est terminée. Vous pouvez maintenant revenir dans "
             "l'application Vorena.</p>",
             "<path d=\"M18 6 6 18M6 6l12 12\"/></svg>Vous pouvez fermer cette fenêtre</p>",
             ".status-icon.success{color:var(--success);background:var(--success-soft)}",
             ".status-icon.error{color:var(--error);background:var(--error-soft)}",
             "text-transform:uppercase"})
      EXPECT_TRUE(has(page, piece)) << "missing: " << piece;
    EXPECT_FALSE(has(page, c.notIcon));
    // These 15 characters have to open the page: without a leading doctype browsers fall back to
    // quirks mode and lay the page out differently.
    EXPECT_EQ(page.substr(0, 15), "<!doctype html>");
  }
}

TEST(LoginStatusPage, AFailureShowsItsReasonEscapedAndASuccessNone) {
  // The reason can come from a remote answer, so the markup characters in it must reach the page
  // as entities.
  const std::string page = statusPage(false, "Code <b>inconnu</b> & \"refusé\"");
  EXPECT_NE(page.find("<p class=\"reason\">Code &lt;b&gt;inconnu&lt;/b&gt; &amp; &quot;refusé&quot;</p>"),
            std::string::npos)
      << page;
  // Looks for a raw tag anywhere in the page, which would mean the reason was also inserted
  // somewhere unescaped.
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  // A reason passed along with a success is dropped, and a failure without a reason gets no empty
  // paragraph.
  EXPECT_EQ(statusPage(true, "ignored").find("ignored"), std::string::npos);
  EXPECT_EQ(statusPage(false).find("class=\"reason\""), std::string::npos);
}

// ---- reading the token endpoint's answer ------------------------------------------------

TEST(LoginTokenResponse, RefusalsAndMalformedAnswersGiveTheirTextsInOrder) {
  struct Case {
    long status;
    std::string body, error;  // error: exact text, or a prefix ending in ": "
  };
  // The order of the checks shows in these rows. The body must be JSON before the status counts,
  // so a 502 page in HTML is an invalid answer and not a refusal. Then any status outside 2xx
  // refuses, and only after that is the token looked at. For a refusal the text is the
  // description, or the error if there is no description; a description of the wrong type, such as
  // 42, gives the fixed text even though "invalid_grant" is there.
  const std::vector<Case> cases = {
      {502, "<html><body>Bad gateway</body></html>", "Réponse du token invalide: "},
      {200, "", "Réponse du token invalide: "},
      {200, "{\"access_token\":\"tok\"} trailing", "Réponse du token invalide: "},
      {400, "{\"error\":\"invalid_grant\"}", "invalid_grant"},
      {401, "{\"error\":\"invalid_client\",\"error_description\":\"Client inconnu.\"}", "Client inconnu."},
      {400, "{\"error\":\"invalid_grant\",\"error_description\":42}", "échange du token refusé"},
      {400, "{\"error\":7}", "échange du token refusé"},
      {500, "{}", "échange du token refusé"},
      {400, "[\"error\"]", "échange du token refusé"},
      {302, "\"text\"", "échange du token refusé"},
      // A refusal is a refusal even when it carries a token.
      {403, "{\"access_token\":\"tok\"}", "échange du token refusé"},
      {200, "{\"token_type\":\"Bearer\"}", "access_token absent de la réponse"},
      {200, "{\"access_token\":42}", "access_token absent de la réponse"},
      {201, "{\"access_token\":null}", "access_token absent de la réponse"},
      {200, "[]", "access_token absent de la réponse"},
  };
  for (const auto& c : cases) {
    auto r = readTokenResponse(c.status, c.body, 1000);
    ASSERT_FALSE(r.ok()) << c.status << " " << c.body;
    // A text ending in ": " is followed by the JSON parser's own words. Only the prefix is
    // compared, plus the fact that something follows it.
    if (c.error.size() >= 2 && c.error.substr(c.error.size() - 2) == ": ") {
      EXPECT_EQ(r.error().substr(0, c.error.size()), c.error) << r.error();
      EXPECT_GT(r.error().size(), c.error.size());
    } else {
      EXPECT_EQ(r.error(), c.error) << c.status << " " << c.body;
    }
  }
}

TEST(LoginTokenResponse, ATruncatedAnswerNeverQuotesTheTokenInTheError) {
  // The body breaks off inside the token, where a parser message that quotes its input would copy
  // the token into the error and from there to the page and the log.
  auto r = readTokenResponse(200, "{\"access_token\":\"SECRET-TOKEN-123", 1000);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().find("SECRET"), std::string::npos) << r.error();
}

TEST(LoginTokenResponse, ReadsTypeScopeAndExpiryOnlyFromTheRightJsonTypes) {
  struct Case {
    std::string body;
    std::string type;
    std::optional<std::string> scope;
    std::optional<std::uint64_t> expiresAt;
  };
  // A fixed clock makes the expiry exact: with 3600 seconds it must be 1,700,003,600.
  const std::uint64_t now = 1'700'000'000;
  // Only a non-negative JSON integer counts as a lifetime, so 3600.0, "3600", 1.5 and -1 all give
  // no expiry, while 0 gives an expiry equal to now. The largest 64-bit value would wrap round to
  // just before now if added plainly; it has to stop at the maximum. An empty scope is kept and
  // differs from a missing one.
  const std::vector<Case> cases = {
      {R"({"access_token":"t","token_type":"Bearer","scope":"openid profile","expires_in":3600})", "Bearer",
       "openid profile", now + 3600},
      {R"({"access_token":"t"})", "Bearer", std::nullopt, std::nullopt},
      {R"({"access_token":"t","token_type":"mac","expires_in":0})", "mac", std::nullopt, now},
      {R"({"access_token":"t","token_type":5,"scope":["a"],"expires_in":1.5})", "Bearer", std::nullopt, std::nullopt},
      {R"({"access_token":"t","token_type":null,"scope":null,"expires_in":-1})", "Bearer", std::nullopt, std::nullopt},
      {R"({"access_token":"t","expires_in":"3600"})", "Bearer", std::nullopt, std::nullopt},
      {R"({"access_token":"t","expires_in":3600.0})", "Bearer", std::nullopt, std::nullopt},
      {R"({"access_token":"t","expires_in":18446744073709551615})", "Bearer", std::nullopt,
       std::numeric_limits<std::uint64_t>::max()},
      {R"({"access_token":"t","scope":"","refresh_token":"ignored"})", "Bearer", "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = readTokenResponse(200, c.body, now);
    ASSERT_TRUE(r.ok()) << c.body << ": " << r.error();
    EXPECT_EQ(r.value().accessToken, "t");
    EXPECT_EQ(r.value().tokenType, c.type) << c.body;
    EXPECT_EQ(r.value().scope, c.scope) << c.body;
    EXPECT_EQ(r.value().expiresAt, c.expiresAt) << c.body;
  }
}

// ---- the whole command against local stand-ins -----------------------------------------

// The platform API's token and profile endpoints, recording what they were sent.
struct LoginAnswers {
  // The two default answers make a sign-in succeed, so a test replaces only the one it wants to go
  // wrong, before it calls login.
  test::ApiAnswer token{200, R"({"access_token":"tok-SECRET-1","token_type":"Bearer","scope":"openid profile","expires_in":3600})"};
  test::ApiAnswer profile{200, R"({"id":"u-1","sub":"u-1","name":"Awa","email":"awa@shop.test","company":{"id":"c-1","name":"Boutique"}})"};
  // Anything but the token path gets the profile answer, so a request to a wrong path would not
  // fail here; the tests look at the recorded paths instead.
  const test::ApiAnswer& answerFor(const std::string& path) const { return path == "/oauth/connect/token" ? token : profile; }
};
using ApiStandIn = test::RecordingApi<LoginAnswers>;

// Answers exactly one request with a token, then stops listening: a profile request that
// follows finds nobody.
class OneShotTokenServer {
 public:
  // The socket is bound and listening before the thread starts, so url() is valid and connections
  // are queued as soon as the object exists.
  OneShotTokenServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 4);
    // The address was bound with port 0, which lets the kernel pick a free one; the chosen number
    // has to be read back from the socket.
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      // One connection is accepted and the listening socket is closed before the answer is sent.
      // By the time the client has its token, a new connection to this port is refused.
      int fd = ::accept(listener_, nullptr, nullptr);
      ::close(listener_);
      if (fd < 0) return;
      std::string request;
      char buf[4096];
      // TCP may deliver the request in pieces, so reading goes on until the blank line and the
      // announced number of body bytes have arrived. Without a length header the body counts as
      // empty.
      while (true) {
        auto head = request.find("\r\n\r\n");
        if (head != std::string::npos) {
          auto cl = request.find("Content-Length: ");
          // The 16 skipped characters are "Content-Length: " itself; the number is parsed from
          // there and stops at the end of the header line.
          std::size_t length = cl == std::string::npos ? 0 : std::stoul(request.substr(cl + 16));
          if (request.size() >= head + 4 + length) break;
        }
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      const std::string body = R"({"access_token":"tok-one-shot","token_type":"Bearer"})";
      test::sendBytes(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
      ::shutdown(fd, SHUT_WR);
      // The sending side is closed first and the rest of the input is drained. Closing with unread
      // bytes could reset the connection and lose the answer on its way.
      test::readToEnd(fd);
      ::close(fd);
    });
  }
  // The thread stays in accept until somebody connects, so an object that receives no connection
  // would block here. Create one only where a request is sure to come.
  ~OneShotTokenServer() { thread_.join(); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// The path of a one-time address "http://127.0.0.1:PORT/...", as a browser requests it.
std::string entrancePath(const std::string& url) {
  auto slash = url.find('/', std::string(kEntrancePrefix).size());
  return slash == std::string::npos ? url : url.substr(slash);
}

// What the listener answers at the one-time address: the authorization address, or "".
std::string followEntrance(std::uint16_t port, const std::string& url) {
  // Any status but 302 gives an empty string, which queryOf then reports as a failure of the test.
  auto answer = test::parseRawResponse(test::rawExchange(port, test::getRequest(entrancePath(url))));
  return answer.status == 302 ? answer.headers["location"] : "";
}

// Plays the browser: opens the one-time address it is given, which leads to the authorization
// address; then sends the listed requests to the listener one after the other (as a browser
// fetches a favicon, then follows the redirect) and keeps the answers.
class ScriptedBrowser final : public platform::BrowserOpener {
 public:
  using Script = std::function<std::vector<std::string>(const Pairs& authorizeQuery)>;
  // The script gets the decoded authorization query and returns whole raw requests, so it can
  // build them around the attempt's real state, which is not known before the attempt runs.
  ScriptedBrowser(std::uint16_t port, Script script) : port_(port), script_(std::move(script)) {}
  ~ScriptedBrowser() override { finish(); }

  // Returns success at once and leaves the requests to a thread, which takes its own copy of the
  // address. Use one object for one attempt: giving a new thread to a member that is still
  // joinable ends the program.
  Status open(const std::string& url) override {
    urls.push_back(url);
    // The listener answers once its wait has begun, after this call.
    worker_ = std::thread([this, url] {
      // The one-time address comes first because the state is only known from where it leads. The
      // second visit must come before the script, whose callback normally ends the attempt and
      // closes the listener.
      authorizeUrl = followEntrance(port_, url);
      if (askTwice) entranceAgain = test::rawExchange(port_, test::getRequest(entrancePath(url)));
      for (const auto& r : script_(queryOf(authorizeUrl))) answers.push_back(test::rawExchange(port_, r));
    });
    return okStatus();
  }
  // Joining is what makes the fields written by the worker readable without a lock. A second call
  // does nothing, so a test may call it and the destructor call it again.
  void finish() {
    if (worker_.joinable()) worker_.join();
  }
  // Filled on the thread that runs login, not by the worker, so it can be read as soon as login
  // has returned.
  std::vector<std::string> urls;
  std::string authorizeUrl;          // where the one-time address led; read after finish()
  bool askTwice = false;             // then the one-time address is asked again, before the script
  std::string entranceAgain;         // the second answer
  std::vector<std::string> answers;  // read after finish()

 private:
  std::uint16_t port_;
  Script script_;
  std::thread worker_;
};

// The text is appended straight after the path, so it may begin with "?" or, as one case does,
// lengthen the path itself.
std::string callbackTo(const std::string& query) { return test::getRequest("/callback" + query); }

struct LoginFlow : ::testing::Test {
  platform::ProcNetSocketOwners owners;  // the system's: the tests' own clients are the user's
  platform::MemoryKeychain keychain;
  ApiStandIn api;
  LoginSettings settings;
  LoginParams params;

  void SetUp() override {
    // A free port keeps these tests away from the real 8462 and from anything already listening on
    // this machine.
    settings.listener.port = test::freeLoopbackPort();
    settings.wait = 20s;  // every test here ends with a callback long before
    // The extra slashes are deliberate: the addresses and API paths checked later are only right
    // if login strips them from both.
    params = {"http://app.vorena.test///", api.url() + "//", kClient, kRedirect, kScope};
  }

  // The browser's thread is joined before the result is handed back, so a test can read the
  // answers and the authorization address straight away.
  Result<Json> run(ScriptedBrowser& browser) {
    auto r = login(params, browser, owners, keychain, settings);
    browser.finish();
    return r;
  }
  // The object is built directly in the caller's variable. It holds a thread and has its own
  // destructor, so it cannot be copied or moved out of a local here.
  ScriptedBrowser browserSending(ScriptedBrowser::Script script) {
    return ScriptedBrowser(settings.listener.port, std::move(script));
  }
  // Reads through a new store on the same keychain, so what comes back was really saved and not
  // merely kept in memory by login.
  std::optional<StoredSession> stored() {
    auto loaded = SessionStore(keychain).load();
    EXPECT_TRUE(loaded.ok());
    return loaded ? loaded.value() : std::nullopt;
  }
  // Tries to open a listener with the attempt's own options and lets go of it at the end of the
  // statement, so asking does not keep the port busy.
  bool portIsFree() {
    ListenerOptions o = settings.listener;
    return CallbackListener::open(owners, o).ok();
  }
};

TEST_F(LoginFlow, SignsInExchangesTheCodeFetchesTheProfileAndStoresTheSession) {
  auto browser = browserSending([](const Pairs& q) {
    // The code is decoded from the callback as "the code/1" and has to be encoded again for the
    // token request, which brings back the same text, "the+code%2F1".
    return std::vector<std::string>{callbackTo("?code=the+code%2F1&state=" + valueOf(q, "state"))};
  });
  // The clock is read on both sides of the sign-in because the moment login reads it is unknown;
  // the expiry must lie between the two readings plus 3600 seconds.
  const auto before = nowSeconds();
  auto result = run(browser);
  const auto after = nowSeconds();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value(), Json::parse(api.profile.body));

  // The address the one-time address led to.
  ASSERT_EQ(browser.urls.size(), 1u);
  const std::string& url = browser.authorizeUrl;
  // These 45 characters reach into the first parameter, which shows that the three slashes of the
  // configured address are gone.
  EXPECT_EQ(url.substr(0, 45), "http://app.vorena.test/oauth/connect?client_i");
  Pairs q = queryOf(url);
  ASSERT_EQ(q.size(), 7u);
  const std::vector<std::string> keys = {"client_id",          "redirect_uri", "response_type", "scope", "state",
                                         "code_challenge", "code_challenge_method"};
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(q[i].first, keys[i]);
  EXPECT_EQ(q[0].second, kClient);
  EXPECT_EQ(q[1].second, kRedirect);
  EXPECT_EQ(q[2].second, "code");
  EXPECT_EQ(q[3].second, kScope);
  EXPECT_NE(url.find("scope=openid+profile+email+company&"), std::string::npos);
  EXPECT_EQ(q[4].second.size(), 32u);
  // A SHA-256 digest is 32 bytes, which is 43 characters in base64url without padding.
  EXPECT_EQ(q[5].second.size(), 43u);
  EXPECT_EQ(q[6].second, "S256");

  // The browser got the success page, and nothing else.
  ASSERT_EQ(browser.answers.size(), 1u);
  auto page = test::parseRawResponse(browser.answers[0]);
  EXPECT_EQ(page.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(page.headers["content-type"], "text/html; charset=utf-8");
  EXPECT_EQ(page.body, statusPage(true));

  // The token request: form fields in order, the verifier matching the challenge.
  auto tokenCalls = api.seenAt("/oauth/connect/token");
  ASSERT_EQ(tokenCalls.size(), 1u);
  EXPECT_EQ(tokenCalls[0].accept, "application/json");
  EXPECT_EQ(tokenCalls[0].contentType, "application/x-www-form-urlencoded");
  const std::string& form = tokenCalls[0].body;
  // The fields are compared as one string, so their order and encoding count as well as their
  // values.
  const std::string head = "grant_type=authorization_code&client_id=" + kClient +
                           "&code=the+code%2F1&redirect_uri=http%3A%2F%2Flocalhost%3A8462%2Fcallback&code_verifier=";
  ASSERT_EQ(form.substr(0, head.size()), head) << form;
  // The verifier is the last field, so everything after the expected beginning belongs to it; an
  // extra field at the end would upset its length.
  const std::string verifier = form.substr(head.size());
  EXPECT_EQ(verifier.size(), 64u);
  // Hashing the verifier that was sent must give the challenge from the authorization address.
  // This ties both requests to the same attempt.
  EXPECT_EQ(s256Challenge(verifier), q[5].second);

  // The profile request with the new token.
  auto profileCalls = api.seenAt("/oauth/connect/me");
  ASSERT_EQ(profileCalls.size(), 1u);
  EXPECT_EQ(profileCalls[0].authorization, "Bearer tok-SECRET-1");
  EXPECT_EQ(profileCalls[0].accept, "application/json");

  auto session = stored();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->accessToken, "tok-SECRET-1");
  EXPECT_EQ(session->tokenType, "Bearer");
  EXPECT_EQ(session->scope, "openid profile");
  ASSERT_TRUE(session->expiresAt);
  EXPECT_GE(*session->expiresAt, before + 3600);
  EXPECT_LE(*session->expiresAt, after + 3600);
  EXPECT_EQ(session->user, result.value());
  EXPECT_TRUE(portIsFree());
}

// Every account can read a command line: the browser is given a local address that tells
// nothing, and that leads to the authorization address once.
TEST_F(LoginFlow, TheBrowserIsGivenOnlyAOneTimeLocalAddress) {
  std::vector<std::string> entrances;
  // Two attempts are made only to compare their addresses at the end: a fixed or reused path would
  // pass the other checks.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto browser = browserSending([](const Pairs& q) {
      return std::vector<std::string>{callbackTo("?code=c&state=" + valueOf(q, "state"))};
    });
    browser.askTwice = true;
    auto result = run(browser);
    ASSERT_TRUE(result.ok()) << result.error();
    ASSERT_EQ(browser.urls.size(), 1u);
    const std::string& opened = browser.urls[0];
    const std::string prefix = "http://127.0.0.1:" + std::to_string(settings.listener.port) + "/";
    ASSERT_EQ(opened.substr(0, prefix.size()), prefix);
    const std::string path = opened.substr(prefix.size());
    // 43 characters from an alphabet of 64 leave room for 258 bits, so the path cannot be found by
    // trying.
    EXPECT_EQ(path.size(), 43u) << path;
    EXPECT_EQ(path.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos) << path;
    entrances.push_back(path);

    const Pairs q = queryOf(browser.authorizeUrl);
    ASSERT_EQ(q.size(), 7u);
    for (const std::string& secret : {valueOf(q, "state"), valueOf(q, "code_challenge")}) {
      ASSERT_GE(secret.size(), 32u);
      EXPECT_EQ(opened.find(secret), std::string::npos) << "on the command line: " << secret;
      // The first 12 characters are searched for as well, so a shortened state or challenge in the
      // address would also be caught.
      EXPECT_EQ(opened.find(secret.substr(0, 12)), std::string::npos);
    }
    for (const std::string& piece : {std::string("oauth"), std::string("app.vorena.test"), kClient})
      EXPECT_EQ(opened.find(piece), std::string::npos) << piece;
    // The same address a second time leads nowhere.
    auto again = test::parseRawResponse(browser.entranceAgain);
    // The second visit happens while the attempt is still waiting, so the 404 comes from the spent
    // address and not from a closed listener.
    EXPECT_EQ(again.status, 404);
    EXPECT_EQ(again.headers.count("location"), 0u);
  }
  EXPECT_NE(entrances[0], entrances[1]);
}

// Another account reads the one-time address on the browser's command line (and here even the
// state, as if it had leaked): it can neither follow the address nor end the sign-in with a
// code of its own, on either loopback; the browser's own callback still signs in.
TEST_F(LoginFlow, AnotherAccountCanNeitherFollowTheAddressNorEndTheSignIn) {
  // The listener serves both loopbacks, and the owner of a connection has to be found on each, so
  // the whole scene is played once over IPv4 and once over IPv6.
  for (int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family == AF_INET ? "127.0.0.1" : "[::1]");
    class RacedBrowser final : public platform::BrowserOpener {
     public:
      RacedBrowser(std::uint16_t port, int family) : port_(port), family_(family) {}
      ~RacedBrowser() override { finish(); }
      Status open(const std::string& url) override {
        worker_ = std::thread([this, url] {
          const std::string entrance = test::getRequest(entrancePath(url));
          // The other account goes first on purpose. The address works once, so the browser's
          // later visit also proves that the refused one did not use it up.
          foreignEntrance = test::asNobody([&] { return test::rawExchange(port_, entrance, family_); });
          authorizeUrl = followEntrance(port_, url);
          const std::string state = valueOf(queryOf(authorizeUrl), "state");
          // This callback carries the right state, so nothing but the account behind the
          // connection can be the reason for refusing it.
          const std::string forged = callbackTo("?code=ATTACKER&state=" + state);
          foreignCallback = test::asNobody([&] { return test::rawExchange(port_, forged, family_); });
          // Sent by the test's own account over the same loopback as the forged one, so the
          // account is the difference that decides between refusal and success.
          page = test::rawExchange(port_, callbackTo("?code=REAL&state=" + state), family_);
        });
        return okStatus();
      }
      void finish() {
        if (worker_.joinable()) worker_.join();
      }
      std::string foreignEntrance, authorizeUrl, foreignCallback, page;

     private:
      std::uint16_t port_;
      int family_;
      std::thread worker_;
    } browser(settings.listener.port, family);

    platform::MemoryKeychain fresh;
    ApiStandIn freshApi;
    params.apiUrl = freshApi.url();
    auto result = login(params, browser, owners, fresh, settings);
    browser.finish();
    ASSERT_TRUE(result.ok()) << result.error();
    // Both refused requests get the same text, and the absent location header shows that the
    // authorization address was not given away.
    for (const std::string* refused : {&browser.foreignEntrance, &browser.foreignCallback}) {
      auto answer = test::parseRawResponse(*refused);
      EXPECT_EQ(answer.statusLine, "HTTP/1.1 400 Bad Request");
      EXPECT_EQ(answer.body, kForeignCallbackText);
      EXPECT_EQ(answer.headers.count("location"), 0u);
    }
    EXPECT_EQ(browser.authorizeUrl.substr(0, 37), "http://app.vorena.test/oauth/connect?");
    EXPECT_EQ(test::parseRawResponse(browser.page).body, statusPage(true));
    auto tokenCalls = freshApi.seenAt("/oauth/connect/token");
    // One exchange with the code REAL means the forged code did not reach the platform at all.
    ASSERT_EQ(tokenCalls.size(), 1u);
    EXPECT_NE(tokenCalls[0].body.find("&code=REAL&"), std::string::npos) << tokenCalls[0].body;
  }
}

// Another account listening first on either loopback would receive the browser's callback:
// the sign-in stops before the browser is opened.
TEST_F(LoginFlow, AnotherAccountListeningOnEitherLoopbackFailsTheSignIn) {
  for (int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family == AF_INET ? "127.0.0.1" : "[::1]");
    const std::uint16_t port = settings.listener.port;
    test::NobodyChild squatter([family, port](int out) {
      // The child leaves with _exit, which skips the cleanup and exit handlers it shares with the
      // test process.
      if (test::listenOnLoopback(family, port) < 0) ::_exit(1);
      test::writeAll(out, "listening\n");
      ::pause();
    });
    // The child says when it is listening. Without this wait, login could take the port first and
    // the test would pass or fail by chance.
    ASSERT_EQ(squatter.readUntil('\n'), "listening");
    // The script has nothing to send, because the browser is not supposed to be opened.
    auto browser = browserSending([](const Pairs&) { return std::vector<std::string>{}; });
    auto result = run(browser);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Impossible d'ouvrir le port " + std::to_string(port) + ": adresse déjà utilisée");
    EXPECT_TRUE(browser.urls.empty()) << "the browser was opened";
    EXPECT_TRUE(keychain.accounts(kService).empty());
  }
}

TEST_F(LoginFlow, TheAttemptsOwnCallbackIsJudgedInTheOrderOfItsChecks) {
  struct Case {
    std::string name;
    // Builds what follows "/callback" from the attempt's state, so a case can place the state
    // before, after or between other keys.
    std::function<std::string(const std::string& state)> query;
    std::optional<std::string> error;  // nullopt: success
    std::string exchangedCode;         // for a success
  };
  // Each query here ends up with the right state, so the listener accepts it as the attempt's own.
  // After that an error counts before a code, even an empty error, and a missing code comes last.
  // An empty code is still a code and is sent to the platform as it is.
  const std::vector<Case> cases = {
      {"access denied", [](auto s) { return "?error=access_denied&error_description=Non&state=" + s; },
       "Autorisation refusée: access_denied", ""},
      {"error wins over a code", [](auto s) { return "?error=server_error&code=c&state=" + s; },
       "Autorisation refusée: server_error", ""},
      {"empty error still refuses", [](auto s) { return "?error=&code=c&state=" + s; }, "Autorisation refusée: ", ""},
      {"bad state first, good one last", [](auto s) { return "?state=bad&code=c&state=" + s; }, std::nullopt, "c"},
      {"code missing", [](auto s) { return "?state=" + s; }, "Code d'autorisation manquant.", ""},
      {"code missing, other keys", [](auto s) { return "?codes=1&state=" + s + "&Code=2"; }, "Code d'autorisation manquant.", ""},
      {"empty code counts", [](auto s) { return "?code=&state=" + s; }, std::nullopt, ""},
      {"last code wins", [](auto s) { return "?code=first&state=" + s + "&code=second"; }, std::nullopt, "second"},
      {"longer path", [](auto s) { return "xyz?code=abc&state=" + s; }, std::nullopt, "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::MemoryKeychain fresh;
    ApiStandIn freshApi;
    params.apiUrl = freshApi.url();
    auto browser = browserSending([&c](const Pairs& q) {
      return std::vector<std::string>{callbackTo(c.query(valueOf(q, "state")))};
    });
    auto result = login(params, browser, owners, fresh, settings);
    browser.finish();
    ASSERT_EQ(browser.answers.size(), 1u);
    auto page = test::parseRawResponse(browser.answers[0]);
    // The page is a 200 even when the sign-in failed; the failure is told by its content and by
    // the command's result.
    EXPECT_EQ(page.status, 200);
    if (c.error) {
      // The redirect's own values are not shown back to the browser.
      const bool refused = c.error->rfind("Autorisation refusée", 0) == 0;
      // For "access_denied" the command reports "Autorisation refusée: access_denied" while the
      // page says only "Autorisation refusée." A missing code has a fixed text, which the page can
      // show whole.
      EXPECT_EQ(page.body, statusPage(false, refused ? "Autorisation refusée." : *c.error));
    } else {
      EXPECT_EQ(page.body, statusPage(true));
    }
    auto tokenCalls = freshApi.seenAt("/oauth/connect/token");
    if (c.error) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), *c.error);
      // A refused callback has to stop before the exchange: no token request and nothing in the
      // keychain.
      EXPECT_TRUE(tokenCalls.empty()) << "a code was exchanged";
      EXPECT_TRUE(fresh.accounts(kService).empty());
    } else {
      ASSERT_TRUE(result.ok()) << result.error();
      ASSERT_EQ(tokenCalls.size(), 1u);
      EXPECT_NE(tokenCalls[0].body.find("&code=" + c.exchangedCode + "&redirect_uri="), std::string::npos)
          << tokenCalls[0].body;
      EXPECT_EQ(fresh.accounts(kService).count("oauth_session"), 1u);
    }
  }
}

// A page in the browser (an <img> aimed at the listener) or a local program sends its own
// callback first: it gets 400 on its own connection, and the browser's callback still signs in.
TEST_F(LoginFlow, ACallbackWithoutTheAttemptsStateIsRefusedAndTheRightOneStillSignsIn) {
  struct Case {
    std::string name;
    std::function<std::string(const std::string& state)> forged;  // the request sent first
  };
  // The state must match exactly and in full: a change of case or the first 31 of its 32
  // characters is not enough. When it is repeated the last one decides, so the right state
  // followed by another is refused. An error without the state is refused too, otherwise any page
  // could end the attempt.
  const std::vector<Case> cases = {
      {"another state", [](auto) { return callbackTo("?code=FORGED&state=someone-else"); }},
      {"no state", [](auto) { return callbackTo("?code=FORGED"); }},
      {"an error without state", [](auto) { return callbackTo("?error=access_denied&error_description=Pirate"); }},
      {"an error with another state", [](auto) { return callbackTo("?error=server_error&state=forged"); }},
      {"the state in another case", [](auto s) {
         // Swaps the case of each letter, so the result differs from the state only to a
         // comparison that minds case. The cast matters because islower takes no negative values.
         for (char& ch : s) ch = static_cast<char>(std::islower(static_cast<unsigned char>(ch)) ? std::toupper(ch) : std::tolower(ch));
         return callbackTo("?code=FORGED&state=" + s);
       }},
      {"the right state, then another", [](auto s) { return callbackTo("?state=" + s + "&code=FORGED&state=bad"); }},
      {"the state's prefix", [](auto s) { return callbackTo("?code=FORGED&state=" + s.substr(0, 31)); }},
      {"an unreadable address", [](auto s) { return callbackTo("?code=FORGED&state=" + s + "\x7f"); }},
      {"an empty callback", [](auto) { return test::getRequest("/callback"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::MemoryKeychain fresh;
    ApiStandIn freshApi;
    params.apiUrl = freshApi.url();
    auto browser = browserSending([&c](const Pairs& q) {
      const std::string state = valueOf(q, "state");
      // The real callback is sent on a new connection after the forged one was answered, so it
      // succeeds only if the listener went on waiting.
      return std::vector<std::string>{c.forged(state), callbackTo("?code=REAL&state=" + state)};
    });
    auto result = login(params, browser, owners, fresh, settings);
    browser.finish();
    ASSERT_TRUE(result.ok()) << result.error();
    ASSERT_EQ(browser.answers.size(), 2u);
    auto refused = test::parseRawResponse(browser.answers[0]);
    EXPECT_EQ(refused.statusLine, "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(refused.headers["content-type"], "text/plain; charset=utf-8");
    EXPECT_EQ(refused.body, kForeignCallbackText);
    EXPECT_EQ(test::parseRawResponse(browser.answers[1]).body, statusPage(true));
    auto tokenCalls = freshApi.seenAt("/oauth/connect/token");
    ASSERT_EQ(tokenCalls.size(), 1u);
    EXPECT_NE(tokenCalls[0].body.find("&code=REAL&"), std::string::npos) << tokenCalls[0].body;
    // The session is stored once the real callback is through, as if the forged request had not
    // come.
    EXPECT_EQ(fresh.accounts(kService).count("oauth_session"), 1u);
  }
}

TEST_F(LoginFlow, AFaviconRequestIsAnswered404AndTheWaitGoesOn) {
  auto browser = browserSending([](const Pairs& q) {
    // Neither the icon nor the bare root is the callback or the one-time address, so both get the
    // plain 404.
    return std::vector<std::string>{test::getRequest("/favicon.ico"), test::getRequest("/"),
                                    callbackTo("?code=c&state=" + valueOf(q, "state"))};
  });
  auto result = run(browser);
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_EQ(browser.answers.size(), 3u);
  for (int i : {0, 1}) {
    auto notFound = test::parseRawResponse(browser.answers[i]);
    EXPECT_EQ(notFound.statusLine, "HTTP/1.1 404 Not Found");
    EXPECT_EQ(notFound.headers["content-type"], "text/plain; charset=UTF-8");
    EXPECT_EQ(notFound.body, "Not found");
  }
  EXPECT_EQ(test::parseRawResponse(browser.answers[2]).body, statusPage(true));
}

TEST_F(LoginFlow, NeitherOtherRequestsNorForeignCallbacksMoveTheDeadline) {
  // Short enough to run out in the test, yet long enough for the five requests to be answered
  // first.
  settings.wait = 400ms;
  auto browser = browserSending([](const Pairs&) {
    return std::vector<std::string>{test::getRequest("/favicon.ico"), "GARBAGE\r\n\r\n", test::getRequest("/x"),
                                    callbackTo("?code=c&state=forged"), callbackTo("?error=access_denied")};
  });
  auto start = Clock::now();
  auto result = run(browser);
  auto elapsed = Clock::now() - start;
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "La connexion a expiré. Réessayez.");
  // The lower bound shows that no refused request ended the wait early. The upper bound is
  // generous so that a busy machine does not fail the test.
  EXPECT_GE(elapsed, 400ms);
  EXPECT_LT(elapsed, 3s);
  ASSERT_EQ(browser.answers.size(), 5u);
  EXPECT_EQ(test::parseRawResponse(browser.answers[0]).status, 404);
  // The two callbacks get 400 and not 404: the path is right, but neither carries the attempt's
  // state.
  EXPECT_EQ(test::parseRawResponse(browser.answers[3]).status, 400);
  EXPECT_EQ(test::parseRawResponse(browser.answers[4]).status, 400);
  EXPECT_TRUE(portIsFree());
  EXPECT_TRUE(keychain.accounts(kService).empty());
  EXPECT_TRUE(api.seen().empty());
}

TEST_F(LoginFlow, TokenEndpointFailuresEndTheCommandAndKeepTheEarlierSession) {
  struct Case {
    std::string name;
    std::optional<ApiStandIn::Answer> answer;  // nullopt: nobody listening
    std::string error;                         // exact, or a prefix ending in ": "
  };
  const std::vector<Case> cases = {
      {"502 with an HTML body", ApiStandIn::Answer{502, "<html>Bad gateway</html>", "text/html"},
       "Réponse du token invalide: "},
      {"400 with only error", ApiStandIn::Answer{400, R"({"error":"invalid_grant"})"}, "invalid_grant"},
      {"400 with a description", ApiStandIn::Answer{400, R"({"error":"invalid_grant","error_description":"Code expiré."})"},
       "Code expiré."},
      {"2xx without a token", ApiStandIn::Answer{200, R"({"token_type":"Bearer"})"}, "access_token absent de la réponse"},
      {"unreachable", std::nullopt, "Échange du token impossible: "},
  };
  // Saved before each attempt so that the test can tell a session left alone from one that was
  // erased or half replaced.
  const StoredSession earlier{"old-token", "Bearer", std::nullopt, std::nullopt, Json{{"id", "old"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::MemoryKeychain fresh;
    ASSERT_TRUE(SessionStore(fresh).save(earlier).ok());
    ApiStandIn freshApi;
    if (c.answer) freshApi.token = *c.answer;
    // For the unreachable case the address has a port that was just found free, so the connection
    // is refused at once instead of timing out.
    params.apiUrl = c.answer ? freshApi.url() : "http://127.0.0.1:" + std::to_string(test::freeLoopbackPort());
    auto browser = browserSending([](const Pairs& q) {
      return std::vector<std::string>{callbackTo("?code=CODE-SECRET&state=" + valueOf(q, "state"))};
    });
    auto result = login(params, browser, owners, fresh, settings);
    browser.finish();
    ASSERT_FALSE(result.ok());
    // The texts that end in ": " go on with words from the JSON parser or the network library, so
    // only their beginning is fixed.
    if (c.error.substr(c.error.size() - 2) == ": ") {
      EXPECT_EQ(result.error().substr(0, c.error.size()), c.error) << result.error();
      EXPECT_GT(result.error().size(), c.error.size());
    } else {
      EXPECT_EQ(result.error(), c.error);
    }
    // The error is shown on the page and written to the log, so it must hold neither the
    // authorization code nor the platform's raw body.
    EXPECT_EQ(result.error().find("CODE-SECRET"), std::string::npos);
    EXPECT_EQ(result.error().find("<html>"), std::string::npos);
    // The browser is told of the failure and why; the earlier session is untouched; no
    // profile was asked.
    EXPECT_EQ(test::parseRawResponse(browser.answers.at(0)).body, statusPage(false, result.error()));
    auto kept = SessionStore(fresh).load();
    ASSERT_TRUE(kept.ok() && kept.value());
    // The earlier session is compared whole, profile included: a failed exchange must not touch
    // any field of it.
    EXPECT_EQ(*kept.value(), earlier);
    EXPECT_TRUE(freshApi.seenAt("/oauth/connect/me").empty());
  }
}

TEST_F(LoginFlow, AProfileFailureStillSignsInWithoutAProfile) {
  struct Case {
    std::string name;
    bool oneShot;  // token served, then nobody listens for the profile
    ApiStandIn::Answer profile;
    std::string token;
  };
  // An HTTP refusal, a server error, an answer that is not JSON and a refused connection must all
  // end the same way. The token is good in each case, so the sign-in counts and only the profile
  // is missing.
  const std::vector<Case> cases = {
      {"401", false, {401, R"({"message":"expired"})"}, "tok-SECRET-1"},
      {"500", false, {500, "oops", "text/plain"}, "tok-SECRET-1"},
      {"not JSON", false, {200, "<html>", "text/html"}, "tok-SECRET-1"},
      {"unreachable", true, {200, "{}"}, "tok-one-shot"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::MemoryKeychain fresh;
    ApiStandIn freshApi;
    freshApi.profile = c.profile;
    // Optional because its destructor waits for a connection: creating one in the other cases,
    // where nobody calls it, would hang the test.
    std::optional<OneShotTokenServer> oneShot;
    if (c.oneShot) oneShot.emplace();
    params.apiUrl = c.oneShot ? oneShot->url() : freshApi.url();
    auto browser = browserSending([](const Pairs& q) {
      return std::vector<std::string>{callbackTo("?code=c&state=" + valueOf(q, "state"))};
    });
    auto result = login(params, browser, owners, fresh, settings);
    browser.finish();
    ASSERT_TRUE(result.ok()) << result.error();
    // A null result is how the caller learns that there is a session but no profile. The stored
    // session holds the same null.
    EXPECT_TRUE(result.value().is_null());
    auto session = SessionStore(fresh).load();
    ASSERT_TRUE(session.ok() && session.value());
    EXPECT_EQ(session.value()->accessToken, c.token);
    EXPECT_TRUE(session.value()->user.is_null());
  }
}

TEST_F(LoginFlow, ASaveFailureIsTheCommandsFailure) {
  struct Case {
    Error failure;
    std::string error;
  };
  // The kind of error picks the wording: a failed write gives "Sauvegarde de session impossible",
  // while a missing service gives "Trousseau indisponible". The keychain's own text follows in
  // both.
  const std::vector<Case> cases = {
      {Error{ErrorCode::Failed, "disque plein"}, "Sauvegarde de session impossible: disque plein"},
      {Error{ErrorCode::Unavailable, "pas de service"}, "Trousseau indisponible: pas de service"},
  };
  for (const auto& c : cases) {
    platform::MemoryKeychain fresh;
    // Only writing fails, so the sign-in goes all the way through the exchange before it meets the
    // error.
    fresh.failOn(platform::MemoryKeychain::Op::Write, c.failure);
    auto browser = browserSending([](const Pairs& q) {
      return std::vector<std::string>{callbackTo("?code=c&state=" + valueOf(q, "state"))};
    });
    auto result = login(params, browser, owners, fresh, settings);
    browser.finish();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(result.error().find("tok-SECRET"), std::string::npos);
    // The page can name the save error only because the browser is answered after the save.
    // Sending it earlier would announce a success that did not last.
    EXPECT_EQ(test::parseRawResponse(browser.answers.at(0)).body, statusPage(false, c.error));
  }
}

TEST_F(LoginFlow, WithoutACallbackTheAttemptExpiresAndFreesThePort) {
  settings.wait = 300ms;
  // The script is empty, but the browser still follows the one-time address first, so this also
  // shows that such a visit does not count as the callback.
  auto browser = browserSending([](const Pairs&) { return std::vector<std::string>{}; });
  auto start = Clock::now();
  auto result = run(browser);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "La connexion a expiré. Réessayez.");
  // The code lets a caller recognise an expiry without comparing the text shown to the user.
  EXPECT_EQ(result.code(), ErrorCode::Timeout);
  EXPECT_GE(Clock::now() - start, 300ms);
  EXPECT_TRUE(portIsFree());
  EXPECT_TRUE(keychain.accounts(kService).empty());
}

class FailingBrowser final : public platform::BrowserOpener {
 public:
  Status open(const std::string& url) override {
    // Counted so that a test can show the browser was left alone when an earlier step failed.
    ++calls;
    return Error{ErrorCode::Unavailable, "xdg-open: No such file or directory"};
  }
  int calls = 0;
};

// Hands the address it is asked to open to the test, which then plays the browser.
class SignallingBrowser final : public platform::BrowserOpener {
 public:
  explicit SignallingBrowser(std::promise<std::string>& p) : p_(p) {}
  Status open(const std::string& url) override {
    // A promise takes one value, so a second open on the same object throws. Use a new object for
    // each attempt.
    p_.set_value(url);
    return okStatus();
  }

 private:
  std::promise<std::string>& p_;
};

TEST_F(LoginFlow, FailuresBeforeTheWaitLeaveNothingOpenAndNothingStored) {
  FailingBrowser failing;
  auto opened = login(params, failing, owners, keychain, settings);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "Ouverture du navigateur impossible: xdg-open: No such file or directory");
  EXPECT_EQ(opened.code(), ErrorCode::Unavailable);
  // This first attempt gets as far as the browser, so the count is 1 from here on. The two
  // failures that follow must leave it there, which shows they happen before the browser is
  // opened.
  EXPECT_EQ(failing.calls, 1);
  // The listener is opened before the browser, so a failed opening has to give the port back.
  EXPECT_TRUE(portIsFree());

  params.appUrl = "not a url///";
  auto badUrl = login(params, failing, owners, keychain, settings);
  ASSERT_FALSE(badUrl.ok());
  EXPECT_EQ(badUrl.error().substr(0, 17), "Invalid app URL: ");
  EXPECT_EQ(failing.calls, 1) << "the browser was opened for a bad address";

  params.appUrl = "http://app.vorena.test";
  // Held to the end of the test, so the last attempt finds its own port taken.
  auto busy = CallbackListener::open(owners, settings.listener);
  ASSERT_TRUE(busy.ok());
  auto portTaken = login(params, failing, owners, keychain, settings);
  ASSERT_FALSE(portTaken.ok());
  EXPECT_EQ(portTaken.error(),
            "Impossible d'ouvrir le port " + std::to_string(settings.listener.port) + ": adresse déjà utilisée");
  EXPECT_EQ(failing.calls, 1);
  EXPECT_TRUE(keychain.accounts(kService).empty());
  EXPECT_TRUE(api.seen().empty());
}

TEST_F(LoginFlow, ASecondOverlappingAttemptFailsOnThePortAndTheFirstStillSucceeds) {
  std::promise<std::string> opened;
  auto openedUrl = opened.get_future();
  SignallingBrowser first(opened);
  // Runs on another thread because login blocks until its callback arrives, and the test has to
  // act in the meantime.
  auto firstCall = std::async(std::launch::async, [&] { return login(params, first, owners, keychain, settings); });
  // The browser is opened only once the listener holds the port. When the address arrives, the
  // second attempt is therefore sure to find the port taken.
  ASSERT_EQ(openedUrl.wait_for(10s), std::future_status::ready);
  const std::string url = openedUrl.get();

  FailingBrowser second;
  auto overlapping = login(params, second, owners, keychain, settings);
  ASSERT_FALSE(overlapping.ok());
  EXPECT_EQ(overlapping.error(),
            "Impossible d'ouvrir le port " + std::to_string(settings.listener.port) + ": adresse déjà utilisée");
  EXPECT_EQ(second.calls, 0);

  // Now the test plays the first browser. This works only if the failed second attempt left the
  // listener and its state untouched.
  const std::string authorizeUrl = followEntrance(settings.listener.port, url);
  auto page = test::rawExchange(settings.listener.port, callbackTo("?code=c&state=" + valueOf(queryOf(authorizeUrl), "state")));
  EXPECT_EQ(test::parseRawResponse(page).body, statusPage(true));
  ASSERT_EQ(firstCall.wait_for(20s), std::future_status::ready);
  auto result = firstCall.get();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value()["email"], "awa@shop.test");
}

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST_F(LoginFlow, CancellingEndsTheWaitAtOnceFreesThePortAndLeavesTheNextAttemptAlone) {
  LoginCancel cancel;
  // The settings keep only a pointer, so the object has to outlive each login that uses it.
  settings.cancel = &cancel;
  cancel.cancel();  // nothing waits yet: the attempt below must not see it

  std::promise<std::string> opened;
  auto openedUrl = opened.get_future();
  SignallingBrowser waiting(opened);
  auto attempt = std::async(std::launch::async, [&] { return login(params, waiting, owners, keychain, settings); });
  ASSERT_EQ(openedUrl.wait_for(10s), std::future_status::ready);
  // Still waiting after 200 ms shows that the cancel made before the attempt was forgotten and did
  // not end it.
  EXPECT_NE(attempt.wait_for(200ms), std::future_status::ready) << "ended before the cancel";
  cancel.cancel();
  // Five seconds is well under the 20 second wait of the fixture, so an end within them comes from
  // the cancel and not from the expiry.
  ASSERT_EQ(attempt.wait_for(5s), std::future_status::ready) << "the cancel did not end the wait";
  auto result = attempt.get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Connexion annulée.");
  EXPECT_TRUE(portIsFree());
  EXPECT_TRUE(keychain.accounts(kService).empty());

  // The same cancel, spent: the next attempt signs in.
  auto browser = browserSending([](const Pairs& q) {
    return std::vector<std::string>{callbackTo("?code=c&state=" + valueOf(q, "state"))};
  });
  // The settings still point to the used cancel object, so this attempt would end at once if a
  // cancel stayed in force.
  auto next = run(browser);
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(test::parseRawResponse(browser.answers.at(0)).body, statusPage(true));
}

TEST_F(LoginFlow, ACancelDuringTheExchangeStoresNothingAndTellsTheBrowser) {
  LoginCancel cancel;
  settings.cancel = &cancel;
  test::LocalServer platform;
  // The cancel comes from the server's thread while login is blocked on this very request, which
  // places it after the callback and before the token is read.
  platform.http.Post("/oauth/connect/token", [&cancel](const httplib::Request&, httplib::Response& res) {
    cancel.cancel();  // the cashier gives up while the platform answers
    res.set_content(R"({"access_token":"tok-late","token_type":"Bearer"})", "application/json");
  });
  // The profile route is there so that a login that ignored the cancel would succeed in full; the
  // empty keychain is then due to the cancel alone.
  platform.http.Get("/oauth/connect/me", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"id":"u-1"})", "application/json");
  });
  platform.start();
  params.apiUrl = platform.url();
  auto browser = browserSending([](const Pairs& q) {
    return std::vector<std::string>{callbackTo("?code=c&state=" + valueOf(q, "state"))};
  });
  auto result = run(browser);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Connexion annulée.");
  EXPECT_TRUE(keychain.accounts(kService).empty());
  // The callback's connection is still open at this point, so the browser learns of the cancel
  // instead of being left without an answer.
  EXPECT_EQ(test::parseRawResponse(browser.answers.at(0)).body, statusPage(false, "Connexion annulée."));
  EXPECT_TRUE(portIsFree());
}

TEST_F(LoginFlow, EachFailureIsOneLogLineWithItsStepAndCodeAndNoSecret) {
  struct Case {
    std::string name;
    test::ApiAnswer token, profile;
    std::chrono::milliseconds wait;
    bool callback;
    std::string line;
  };
  const LoginAnswers good;
  // Each line names the step, then the error's code in brackets, then its text. A refused profile
  // is logged although the sign-in succeeds, since the command's result does not say why the
  // profile is missing.
  const std::vector<Case> cases = {
      {"refused exchange", {400, R"({"error":"invalid_grant","error_description":"Code d'autorisation inconnu."})"},
       good.profile, 20s, true, "[warning] connexion: échange du code [forbidden]: Code d'autorisation inconnu."},
      {"profile refused", good.token, {401, "{}"}, 20s, true,
       "[warning] connexion: profil indisponible, session gardée sans profil [unauthorized]: unauthorized"},
      {"no callback", good.token, good.profile, 300ms, false,
       "[warning] connexion: attente du navigateur [timeout]: La connexion a expiré. Réessayez."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto dir = test::freshTempDir("login-log");
    settings.log = plugins::openHostLog(dir, false);
    settings.wait = c.wait;
    platform::MemoryKeychain fresh;
    ApiStandIn freshApi;
    freshApi.token = c.token;
    freshApi.profile = c.profile;
    params.apiUrl = freshApi.url();
    const bool callback = c.callback;
    auto browser = browserSending([callback](const Pairs& q) {
      if (!callback) return std::vector<std::string>{};
      return std::vector<std::string>{callbackTo("?code=CODE-SECRET&state=" + valueOf(q, "state"))};
    });
    // The result is ignored because the three cases do not end alike: two fail, and the one with
    // the refused profile succeeds. Only the log matters here.
    login(params, browser, owners, fresh, settings);
    browser.finish();
    settings.log->flush();
    const std::string log = readFile(dir / plugins::kLogFileName);
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    // One line break means one record: a failure must not be logged again by an outer step, and a
    // success adds no line of its own.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    // Neither the code, the state, the verifier nor a token.
    const std::string state = valueOf(queryOf(browser.authorizeUrl), "state");
    for (const std::string& secret : {std::string("CODE-SECRET"), state, std::string("tok-SECRET")})
      EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    for (const auto& seen : freshApi.seenAt("/oauth/connect/token")) {
      // The verifier is the last field and its alphabet has no "=", so what follows the last "="
      // is the verifier and nothing else.
      const std::string verifier = seen.body.substr(seen.body.rfind('=') + 1);
      EXPECT_EQ(log.find(verifier), std::string::npos);
    }
    std::filesystem::remove_all(dir);
  }
}

// ---- end to end through the platform simulator ------------------------------------------

struct Fetched {
  long status = 0;
  std::string redirect;
  std::string body;
};

// One GET with libcurl, redirects not followed, as a browser's first hop.
Fetched curlGet(const std::string& url) {
  Fetched f;
  CURL* h = curl_easy_init();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 20L);
  // The plus sign turns the lambda into a plain function pointer. It is needed because
  // curl_easy_setopt takes variable arguments and would otherwise receive the lambda object
  // itself.
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* out) {
    static_cast<std::string*>(out)->append(d, s * n);
    // Anything less than the full size would make libcurl stop the transfer with a write error.
    return s * n;
  });
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &f.body);
  if (curl_easy_perform(h) == CURLE_OK) {
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &f.status);
    char* location = nullptr;
    // The string belongs to the handle and goes with it, so it is copied before the cleanup below.
    if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) f.redirect = location;
  }
  curl_easy_cleanup(h);
  return f;
}

Json signInArgs(const simtest::SimProcess& sim) {
  // The slash added to the application address must be stripped again, which the end-to-end test
  // sees in the address it is sent to.
  return Json{{"params",
               {{"appUrl", sim.base() + "/"}, {"apiUrl", sim.base()}, {"clientId", kClient},
                {"redirectUri", kRedirect}, {"scope", kScope}}}};
}

// Drives the real command through the router, with only the opening of the browser replaced. The
// listener is on port 8462 here, so a test must see its command end before another sign-in can
// work.
struct LoginEndToEnd : test::HostFixture {
  // `auth_login` against the simulator, up to the browser being asked to open its address: that
  // address (empty if it never was), and the command's outcome to come.
  std::pair<std::string, std::future<bridge::Outcome>> startSignIn(simtest::SimProcess& sim) {
    // Shared because the callback stays in the fixture after this function returns; a reference to
    // a local promise would then point at nothing.
    auto opened = std::make_shared<std::promise<std::string>>();
    auto openedUrl = opened->get_future();
    browser.onOpen = [opened](const std::string& url) {
      opened->set_value(url);
      return okStatus();
    };
    auto finished = std::make_shared<std::promise<bridge::Outcome>>();
    router.call("auth_login", signInArgs(sim), [finished](bridge::Outcome o) { finished->set_value(std::move(o)); });
    // Stops waiting after 10 seconds and returns an empty address, so a command that fails early
    // gives a clear test failure and not a hang.
    std::string url = openedUrl.wait_for(10s) == std::future_status::ready ? openedUrl.get() : std::string();
    return {url, finished->get_future()};
  }
};

TEST_F(LoginEndToEnd, SignsInThroughTheSimulatorAndTheSessionServesTheOtherCommands) {
  simtest::SimProcess sim({"--auto-approve"});
  auto [url, done] = startSignIn(sim);
  ASSERT_FALSE(url.empty()) << "the browser was never asked to open";
  EXPECT_EQ(url.substr(0, 22), "http://127.0.0.1:8462/");

  // While the first attempt waits, a second one cannot take the port.
  browser.onOpen = nullptr;
  // The fixture's own browser behaviour is back for this call, but it plays no part: the port is
  // refused before the browser's turn comes.
  auto second = call("auth_login", signInArgs(sim));
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "Impossible d'ouvrir le port 8462: adresse déjà utilisée");

  // The browser's part: the one-time address leads to the platform, which approves at once and
  // redirects to the listener.
  Fetched entrance = curlGet(url);
  EXPECT_EQ(entrance.status, 302);
  // The 15 extra characters are "/oauth/connect?", so the comparison also shows a single slash
  // between the base address and the path.
  EXPECT_EQ(entrance.redirect.substr(0, sim.base().size() + 15), sim.base() + "/oauth/connect?");
  Fetched approval = curlGet(entrance.redirect);
  EXPECT_EQ(approval.status, 302);
  // The simulator must send the browser back to the redirect address it was given, with its answer
  // in the query.
  ASSERT_EQ(approval.redirect.substr(0, kRedirect.size() + 1), kRedirect + "?") << approval.body;
  Fetched page = curlGet(approval.redirect);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, statusPage(true));

  ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
  bridge::Outcome profile = done.get();
  ASSERT_TRUE(profile.ok()) << profile.error();
  EXPECT_EQ(profile.value()["email"], "gerant@akwa.demo");
  ASSERT_TRUE(profile.value()["company"].is_object());
  EXPECT_TRUE(profile.value()["company"]["id"].is_string());

  EXPECT_TRUE(keychain.get(kService, "oauth_session").has_value());
  auto token = call("auth_access_token");
  ASSERT_TRUE(token.ok()) << token.error();
  ASSERT_TRUE(token.value().is_string());
  auto restored = call("auth_restore", Json{{"apiUrl", sim.base()}});
  ASSERT_TRUE(restored.ok()) << restored.error();
  // The stored session is enough to get the same profile again, so what was saved is usable and
  // not merely present.
  EXPECT_EQ(restored.value(), profile.value());
}

// The browser's own view: a code the platform does not know ends on the failure page, whose
// reason is the platform's, and nothing is stored.
TEST_F(LoginEndToEnd, AnExchangeThePlatformRefusesShowsTheFailurePage) {
  simtest::SimProcess sim({"--auto-approve"});
  auto [url, done] = startSignIn(sim);
  ASSERT_FALSE(url.empty()) << "the browser was never asked to open";
  Fetched entrance = curlGet(url);
  Fetched approval = curlGet(entrance.redirect);
  ASSERT_EQ(approval.redirect.substr(0, kRedirect.size() + 1), kRedirect + "?") << approval.body;
  // Another code with the attempt's own state: one the platform never gave.
  Pairs query = callbackQuery(approval.redirect.substr(std::string("http://localhost:8462").size())).value();
  // The state was decoded when the query was read, so it is encoded again before going into a new
  // address. It has to be the right one, or the listener would answer 400 and go on waiting.
  Fetched page = curlGet("http://127.0.0.1:8462/callback?code=inconnu&state=" + text::formEncodeComponent(valueOf(query, "state")));
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, statusPage(false, "Code d'autorisation inconnu."));
  ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
  bridge::Outcome result = done.get();
  ASSERT_FALSE(result.ok());
  // The command reports the platform's own sentence, the same one the page shows.
  EXPECT_EQ(result.error(), "Code d'autorisation inconnu.");
  EXPECT_FALSE(keychain.get(kService, "oauth_session").has_value());
}

TEST_F(LoginEndToEnd, CancelEndsTheWaitingSignInAndFreesPort8462) {
  std::promise<void> opened;
  browser.onOpen = [&opened](const std::string&) {
    opened.set_value();
    return okStatus();
  };
  std::promise<bridge::Outcome> finished;
  // Both addresses use port 1, where nothing needs to listen: the attempt is cancelled before any
  // callback, so neither address is contacted.
  router.call("auth_login",
              Json{{"params", {{"appUrl", "http://127.0.0.1:1"}, {"apiUrl", "http://127.0.0.1:1"}, {"clientId", kClient},
                               {"redirectUri", kRedirect}, {"scope", kScope}}}},
              [&finished](bridge::Outcome o) { finished.set_value(std::move(o)); });
  // Cancelling before the attempt waits would have no effect on it, so the test first makes sure
  // the browser was asked to open.
  ASSERT_EQ(opened.get_future().wait_for(10s), std::future_status::ready);
  auto cancelled = call("auth_cancel_login");
  ASSERT_TRUE(cancelled.ok()) << cancelled.error();
  // The cancel command has no result of its own; the waiting sign-in is the one that reports the
  // cancellation.
  EXPECT_TRUE(cancelled.value().is_null());
  auto done = finished.get_future();
  ASSERT_EQ(done.wait_for(5s), std::future_status::ready) << "still waiting for the browser";
  bridge::Outcome result = done.get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Connexion annulée.");
  platform::ProcNetSocketOwners owners;
  // With no options given, the listener takes its default port, which is the one the command just
  // used.
  EXPECT_TRUE(CallbackListener::open(owners).ok()) << "port 8462 still held";
}

// Sets environment variables for one test and puts the old values back.
class EnvGuard {
 public:
  void set(const std::string& name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name.c_str());
    // The old value is saved before the change, and a variable that was not set is remembered as
    // such, so it can be removed again later.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
  ~EnvGuard() {
    // Goes backwards so that a variable set twice ends at its first value: with A, then B, then C,
    // the undo goes to B and then to A.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else ::unsetenv(it->first.c_str());
    }
  }
  // No desktop to ask: xdg-open falls back on $BROWSER.
  void withoutDesktop() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                             "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID"})
      set(name, std::nullopt);
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The stream is a temporary, closed at the end of its statement, so the script is complete on disk
// before anyone runs it. The permissions add the right to execute, which a newly written file does
// not have.
std::filesystem::path writeScript(const std::filesystem::path& dir, const std::string& name, const std::string& body) {
  auto path = dir / name;
  std::ofstream(path) << "#!/bin/sh\n" << body;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

TEST(LoginSystemBrowser, SignsInThroughXdgOpenWithBrowserSetToAScript) {
  simtest::SimProcess sim({"--auto-approve"});
  auto dir = test::freshTempDir("browser");
  // The "browser" records the address and loads it in the background, following the redirect.
  auto script = writeScript(dir, "browser.sh",
                            "echo \"$1\" > '" + (dir / "opened").string() + "'\n"
                            "curl -s -L --max-time 20 -o '" + (dir / "page.html").string() + "' \"$1\" </dev/null >/dev/null 2>&1 &\n"
                            "exit 0\n");
  // Declared before the opener is used and alive to the end of the test, so xdg-open inherits the
  // changed environment.
  EnvGuard env;
  env.withoutDesktop();
  env.set("BROWSER", script.string());

  platform::SystemBrowserOpener opener;
  platform::ProcNetSocketOwners owners;
  platform::MemoryKeychain keychain;
  // The listener keeps its default port here, because the simulator sends the browser back to the
  // redirect address on 8462.
  LoginSettings settings;
  settings.wait = 30s;
  LoginParams params{sim.base(), sim.base(), kClient, kRedirect, kScope};
  auto result = login(params, opener, owners, keychain, settings);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value()["email"], "gerant@akwa.demo");

  std::string opened;
  // The script wrote the address before it started curl, and login returns only after the
  // callback, so the file is complete by now.
  std::getline(std::ifstream(dir / "opened"), opened);
  EXPECT_EQ(opened.substr(0, 22), "http://127.0.0.1:8462/");
  EXPECT_EQ(opened.find("state"), std::string::npos) << opened;
  auto session = SessionStore(keychain).load();
  ASSERT_TRUE(session.ok() && session.value());
  EXPECT_EQ(session.value()->user, result.value());
  EXPECT_EQ(session.value()->tokenType, "Bearer");
  std::filesystem::remove_all(dir);
}

TEST(LoginSystemBrowser, ReportsAnOpenerThatCannotRunOrFails) {
  auto dir = test::freshTempDir("browser");
  auto failing = writeScript(dir, "refuse.sh", "exit 1\n");
  platform::SystemBrowserOpener opener;
  {
    EnvGuard env;
    // The folder holds only the failing script, so the search for xdg-open finds nothing and the
    // system's own message comes back.
    env.set("PATH", dir.string());  // no xdg-open anywhere
    Status s = opener.open("http://example.test/");
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "xdg-open: No such file or directory");
  }
  {
    EnvGuard env;
    env.withoutDesktop();
    // Here xdg-open does run, finds no desktop, calls the script and passes the failure on through
    // its exit code.
    env.set("BROWSER", failing.string());
    Status s = opener.open("http://example.test/");
    ASSERT_FALSE(s.ok());
    // Only the beginning is compared, because the number is xdg-open's own exit code and need not
    // be the script's 1.
    const std::string prefix = "xdg-open a échoué (code ";
    EXPECT_EQ(s.error().substr(0, prefix.size()), prefix) << s.error();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
