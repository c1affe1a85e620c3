// Sign-in against a running simulator: authorization page, PKCE token exchange, profile and
// embedded token, as the desktop app drives them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <functional>
#include <map>

#include "sim_fixture.hpp"

namespace {

using namespace vorena::simtest;

// The default authorize and token forms both carry this id, and no test passes it as an option, so
// a simulator started without arguments has to accept it.
const std::string kClient = "0f8c7a3e-4b1d-4e8a-9d6b-2c5f1a7e9b30";
// Unknown to the simulator unless it is started with "--client" and this id. The authorization
// cases count on it being refused as unknown, while the token cases register it to get a valid
// client that does not own the code.
const std::string kOtherClient = "9a1d2c3b-0000-4000-8000-00000000beef";
const std::string kRedirect = "http://localhost:8462/callback";
const std::string kScope = "openid profile email company";
const std::string kManager = "gerant@akwa.demo";
const std::string kCashier = "caisse@akwa.demo";
const std::string kCentre = "gerant@centre.demo";

// base64url without padding, through OpenSSL's own Base64 rather than a hand-made encoder.
std::string b64url(const unsigned char* data, int n) {
  // EVP_EncodeBlock writes four characters for each group of up to three bytes, then a NUL, hence
  // the extra byte. A 32-byte digest needs 4 * 11 + 1 = 45.
  std::string out(4 * ((n + 2) / 3) + 1, '\0');
  int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, n);
  // The returned length leaves out the NUL, so this cuts it off. Without it the string would end
  // in '\0' and the padding loop would stop at once. For 32 bytes, 44 characters remain, then 43
  // once the single "=" is gone.
  out.resize(static_cast<std::size_t>(len));
  while (!out.empty() && out.back() == '=') out.pop_back();
  // The two alphabets differ in just these two characters, so swapping them after encoding is
  // enough.
  for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return out;
}

// S256 hashes the verifier's characters as they stand, not the bytes they encode. The digest is 32
// bytes, so a challenge has 43 characters, the length that the cases with 42 and 44 characters sit
// around.
std::string challengeOf(const std::string& verifier) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(verifier.data(), verifier.size(), digest, &len, EVP_sha256(), nullptr);
  return b64url(digest, static_cast<int>(len));
}

// 48 random bytes give 64 characters with no padding, since 48 is a multiple of three. That lies
// within the 43 to 128 characters RFC 7636 allows, and a new value on each call keeps the sign-ins
// of one test apart.
std::string newVerifier() {
  unsigned char raw[48];
  RAND_bytes(raw, sizeof raw);
  return b64url(raw, sizeof raw);
}

// Form encoding as the app writes it: unreserved characters kept, space as "+".
std::string enc(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Iterating as unsigned char matters twice: std::isalnum is undefined for negative values, and
  // the shifts below index the hex table. "é" is the bytes C3 A9 and becomes "%C3%A9".
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
      out.push_back(static_cast<char>(c));
    else if (c == ' ')
      out.push_back('+');
    else
      out += {'%', hex[c >> 4], hex[c & 15]};
  }
  return out;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Pairs is a vector rather than a map, so order and repeated keys reach the wire as given. The
// cases that send a parameter twice depend on that.
std::string encodePairs(const Pairs& pairs) {
  std::string out;
  for (const auto& [k, v] : pairs) out += (out.empty() ? "" : "&") + enc(k) + "=" + enc(v);
  return out;
}

std::string dec(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both hex digits must be present for an escape to be decoded. "%41" passes with 0 + 2 < 3,
    // while a cut-off "%4" is kept literally. Two characters that do not start with a hex digit
    // make std::stoi throw.
    if (s[i] == '%' && i + 2 < s.size()) {
      out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
      // Skips the two digits; the loop's own increment then steps past them to the next character.
      i += 2;
    } else {
      out.push_back(s[i] == '+' ? ' ' : s[i]);
    }
  }
  return out;
}

// The query of a redirect, split at "?" and decoded.
struct Redirect {
  // Everything before the first "?", not decoded, so that tests compare it exactly with the
  // registered redirect.
  std::string target;
  // A multimap keeps a parameter that the server sent twice visible, where a map would hide the
  // repetition.
  std::multimap<std::string, std::string> query;
  // Expects the key exactly once. A missing or repeated key marks the test as failed but does not
  // stop it: the caller goes on with an empty string or with one of the values.
  std::string one(const std::string& key) const {
    EXPECT_EQ(query.count(key), 1u) << key;
    auto it = query.find(key);
    return it == query.end() ? "" : it->second;
  }
};

// Splits on "&" and "=" before decoding, so that an encoded "%26" or "%3D" inside a value cannot
// be taken for a separator.
Redirect parseRedirect(const std::string& location) {
  Redirect r;
  auto q = location.find('?');
  r.target = location.substr(0, q);
  if (q == std::string::npos) return r;
  std::string rest = location.substr(q + 1);
  std::size_t start = 0;
  // After the last pair, start is one past the end of the text and the loop stops: "a=1&b=2" has 7
  // characters, the pairs start at 0 and 4, and the next start is 8. An empty query still yields
  // one pair with an empty key.
  while (start <= rest.size()) {
    auto end = rest.find('&', start);
    if (end == std::string::npos) end = rest.size();
    auto pair = rest.substr(start, end - start);
    auto eq = pair.find('=');
    // Without "=", eq is npos, so substr takes the whole text as the key and the value is empty.
    r.query.emplace(dec(pair.substr(0, eq)), eq == std::string::npos ? "" : dec(pair.substr(eq + 1)));
    start = end + 1;
  }
  return r;
}

// The Location header exactly as sent: the HTTP client decodes header values, which would
// hide an encoding mistake in the redirect.
std::string rawLocation(int port, const std::string& formBody) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // An empty result stands for every failure here. parseRedirect then gives an empty target, which
  // the comparison with kRedirect reports.
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) close(fd);
    return "";
  }
  // "Connection: close" makes the server end the connection after its answer, which is what ends
  // the read loop below. Content-Length counts bytes, and formBody is already encoded.
  std::string request =
      "POST /oauth/connect/decision HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
      std::to_string(formBody.size()) + "\r\n\r\n" + formBody;
  send(fd, request.data(), request.size(), 0);
  std::string answer;
  char buf[4096];
  // The answer may arrive in several pieces, so they are gathered until recv returns 0 at the
  // close or a negative value on an error.
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  close(fd);
  // The leading line break ties the match to the start of a header line, so the same word inside
  // another header's value is not picked up. The comparison is case-sensitive.
  const std::string name = "\r\nLocation: ";
  auto at = answer.find(name);
  if (at == std::string::npos) return "";
  at += name.size();
  return answer.substr(at, answer.find("\r\n", at) - at);
}

// How a test case spoils one field of a valid form. Set with an empty value still sends the key,
// as in "state=", whereas Erase leaves it out; the tests treat these as separate cases.
enum class Edit { Set, Erase, Repeat };

// Works on the first pair with the key. Set adds the key when it is absent, and Erase then does
// nothing.
void apply(Pairs& pairs, Edit edit, const std::string& key, const std::string& value) {
  auto it = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == key; });
  switch (edit) {
    case Edit::Set:
      if (it == pairs.end())
        pairs.emplace_back(key, value);
      else
        it->second = value;
      break;
    case Edit::Erase:
      if (it != pairs.end()) pairs.erase(it);
      break;
    // Appends without looking at the existing pair, so the original value comes first on the wire
    // and the new one later.
    case Edit::Repeat: pairs.emplace_back(key, value); break;
  }
}

// A simulator holding exactly the accounts these tests rely on (the demo seed is wiped).
class Platform {
 public:
  explicit Platform(std::vector<std::string> args = {}) : sim_(std::move(args)), c_(sim_.client()) {
    c_.set_url_encode(false);  // the queries are encoded here, exactly as the app and a browser send them
    // The wipe has to come before the records below, or it would remove them as well. The accounts
    // therefore reach a simulator that is already running, including one started with an
    // auto-approve address.
    post("/__control/reset", Json{{"seed", false}});
    put("cmp_akwa", "companies", "cmp_akwa",
        {{"id", "cmp_akwa"}, {"name", "Boutique Akwa"}, {"handle", "boutique-akwa"}, {"currency_code", "XAF"}});
    put("cmp_centre", "companies", "cmp_centre",
        {{"id", "cmp_centre"},
         {"name", "Épicerie du Centre"},
         {"handle", "epicerie-centre"},
         {"currency_code", "XAF"}});
    put("cmp_akwa", "users", "usr_gerant",
        {{"id", "usr_gerant"},
         {"email", kManager},
         {"name", "Awa Ndiaye"},
         {"phone", "+237690000001"},
         {"permissions", {"*"}},
         {"company_id", "cmp_akwa"}});
    put("cmp_akwa", "users", "usr_caisse",
        {{"id", "usr_caisse"},
         {"email", kCashier},
         {"name", "Paul Mbarga"},
         {"phone", "+237690000002"},
         {"permissions", {"pos.sell", "customers.view"}},
         {"company_id", "cmp_akwa"}});
    // Has no e-mail on purpose: the sign-in page must leave this user out.
    put("cmp_akwa", "users", "usr_livreur",
        {{"id", "usr_livreur"}, {"name", "Livreur Sans Adresse"}, {"company_id", "cmp_akwa"}});
    // The name holds "<", ">" and "&", which shows whether the page escapes stored text. The phone
    // is an explicit null, unlike the user above, who has no such field.
    put("cmp_centre", "users", "usr_centre",
        {{"id", "usr_centre"},
         {"email", kCentre},
         {"name", "Chantal <Ekané> & Fils"},
         {"phone", nullptr},
         {"permissions", {"*"}},
         {"company_id", "cmp_centre"}});
  }

  httplib::Client& http() { return c_; }
  int port() const { return sim_.port(); }

  httplib::Result post(const std::string& path, const Json& b) {
    return c_.Post(path.c_str(), b.dump(), "application/json");
  }

  // ASSERT needs a function returning void, which is why the constructor goes through this helper.
  // A failed assertion leaves just this call: the constructor carries on with the next record, and
  // the test is marked as failed. The same endpoint called without a snapshot removes a record, as
  // the end of the bearer test does.
  void put(const std::string& company, const std::string& entity, const std::string& id, const Json& snapshot) {
    auto r = post("/__control/records",
                  Json{{"company_id", company}, {"entity", entity}, {"id", id}, {"snapshot", snapshot}});
    ASSERT_TRUE(r && r->status == 200);
  }

  // A request the simulator accepts as it is. The refusal tests start from it and change one
  // field, so the answer can be put down to that field.
  static Pairs authorizeParams(const std::string& challenge, const std::string& state) {
    return {{"client_id", kClient}, {"redirect_uri", kRedirect},   {"response_type", "code"},        {"scope", kScope},
            {"state", state},       {"code_challenge", challenge}, {"code_challenge_method", "S256"}};
  }

  httplib::Result authorize(const Pairs& params) { return c_.Get(("/oauth/connect?" + encodePairs(params)).c_str()); }

  // Reads the hidden field that ties the form to the request kept by the server. The marker fixes
  // the attribute order and the double quotes, and a page without the field gives an empty string.
  static std::string pendingId(const std::string& page) {
    const std::string marker = "name=\"request\" value=\"";
    auto at = page.find(marker);
    if (at == std::string::npos) return "";
    at += marker.size();
    return page.substr(at, page.find('"', at) - at);
  }

  httplib::Result decide(const Pairs& form) {
    return c_.Post("/oauth/connect/decision", encodePairs(form), "application/x-www-form-urlencoded");
  }

  // Through the sign-in page (or straight away under auto-approve): the redirect's code.
  std::string code(const std::string& verifier, const std::string& email = kManager, const std::string& state = "st") {
    auto r = authorize(authorizeParams(challengeOf(verifier), state));
    if (!r) return "";
    // A 200 is the sign-in page, which is then approved with the given account. Under auto-approve
    // the first answer is already the 302, so this step is skipped and email has no effect.
    if (r->status == 200) r = decide({{"request", pendingId(r->body)}, {"email", email}, {"decision", "approve"}});
    EXPECT_TRUE(r && r->status == 302);
    if (!r || r->status != 302) return "";
    // Reading the header through the client is enough here because the states passed to this
    // method hold no reserved characters. The refusal test, whose state does, uses rawLocation
    // instead.
    auto redirect = parseRedirect(r->get_header_value("Location"));
    EXPECT_EQ(redirect.target, kRedirect);
    EXPECT_EQ(redirect.one("state"), state);
    return redirect.one("code");
  }

  static Pairs tokenForm(const std::string& code, const std::string& verifier) {
    return {{"grant_type", "authorization_code"},
            {"client_id", kClient},
            {"code", code},
            {"redirect_uri", kRedirect},
            {"code_verifier", verifier}};
  }

  // The type changes the header alone: the body stays form-encoded. The "JSON body" case thus
  // checks that the declared content type is refused, even though the fields themselves are
  // readable.
  httplib::Result exchange(const Pairs& form, const std::string& type = "application/x-www-form-urlencoded") {
    httplib::Headers h = {{"Accept", "application/json"}};
    return c_.Post("/oauth/connect/token", h, encodePairs(form), type.c_str());
  }

  // Runs the whole flow with one verifier, which must be the same for the challenge and the
  // exchange. A refused exchange is reported here and gives an empty token where the answer has
  // none.
  std::string accessToken(const std::string& email = kManager) {
    auto verifier = newVerifier();
    auto r = exchange(tokenForm(code(verifier, email), verifier));
    EXPECT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
    return body(r).value("access_token", "");
  }

  httplib::Result me(const httplib::Headers& h) { return c_.Get("/oauth/connect/me", h); }
  // The body is empty: the bearer token alone tells the server which user and company the embedded
  // token is for.
  httplib::Result embed(const httplib::Headers& h) {
    return c_.Post("/oauth/connect/embed-token", h, "", "application/json");
  }
  static httplib::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

 private:
  // Must stay declared before c_: members are built in declaration order, and the constructor
  // obtains the client from the process. Destruction runs the other way, so the client goes before
  // the simulator.
  SimProcess sim_;
  httplib::Client c_;
};

// A page shown where the app would get its redirect: the status, no Location, and a text it shows.
void expectPage(const httplib::Result& r, int status, const std::string& shown) {
  // A missing answer ends this helper but not its caller. Tests that use the response afterwards
  // wrap the call in ASSERT_NO_FATAL_FAILURE, so that they stop too.
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, status);
  EXPECT_FALSE(r->has_header("Location"));
  EXPECT_NE(r->body.find(shown), std::string::npos);
}

TEST(OauthSignIn, PageListsAccountsAndApprovalLeadsToTokenProfileAndEmbedToken) {
  Platform p;
  auto verifier = newVerifier();
  const std::string state = "Zm9vYmFyYmF6cXV4cXV1eHF1dXhxdXV4";
  auto page = p.authorize(Platform::authorizeParams(challengeOf(verifier), state));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  const std::string& html = page->body;
  for (const char* expected : {"Autoriser", "Refuser", "Boutique Akwa", "Épicerie du Centre", "gerant@akwa.demo",
                               "caisse@akwa.demo", "gerant@centre.demo", "Chantal &lt;Ekané&gt; &amp; Fils"})
    EXPECT_NE(html.find(expected), std::string::npos) << expected;
  EXPECT_EQ(html.find("<Ekané>"), std::string::npos);
  EXPECT_EQ(html.find("Livreur Sans Adresse"), std::string::npos) << "a user without e-mail cannot sign in";
  // Grouped: each company's accounts sit under its own heading.
  auto akwa = html.find("Boutique Akwa"), centre = html.find("Épicerie du Centre");
  // Positions in the text stand in for the layout: first heading, its cashier, second heading, its
  // manager. An account listed under the wrong company breaks one of the three comparisons.
  EXPECT_LT(akwa, html.find(kCashier));
  EXPECT_LT(html.find(kCashier), centre);
  EXPECT_LT(centre, html.find(kCentre));
  EXPECT_EQ(html.find(state), std::string::npos) << "the state stays on the server";

  const std::string id = Platform::pendingId(html);
  ASSERT_FALSE(id.empty());
  // A redirect slipped into the form is ignored: the stored request decides.
  auto approved = p.decide(
      {{"request", id}, {"email", kCashier}, {"decision", "approve"}, {"redirect_uri", "http://evil.example/steal"}});
  ASSERT_TRUE(approved);
  ASSERT_EQ(approved->status, 302);
  auto redirect = parseRedirect(approved->get_header_value("Location"));
  EXPECT_EQ(redirect.target, kRedirect);
  EXPECT_EQ(redirect.one("state"), state);
  EXPECT_EQ(redirect.query.count("error"), 0u);
  const std::string code = redirect.one("code");
  ASSERT_FALSE(code.empty());

  auto token = p.exchange(Platform::tokenForm(code, verifier));
  ASSERT_TRUE(token);
  ASSERT_EQ(token->status, 200) << token->body;
  EXPECT_EQ(token->get_header_value("Cache-Control"), "no-store");
  Json t = body(token);
  // Checked before the conversion to std::string below, which throws on anything but a string. On
  // this non-const Json, a missing key reads as null and fails here.
  ASSERT_TRUE(t["access_token"].is_string());
  EXPECT_EQ(t["token_type"], "Bearer");
  // 30 days in seconds, 2592000. The embedded token further down lasts 3 hours, 10800 seconds.
  EXPECT_EQ(t["expires_in"], 30 * 24 * 3600);
  EXPECT_EQ(t["scope"], kScope);
  const std::string access = t["access_token"];

  auto me = p.me(Platform::bearer(access));
  ASSERT_TRUE(me);
  ASSERT_EQ(me->status, 200) << me->body;
  Json profile = body(me);
  EXPECT_EQ(profile["id"], "usr_caisse");
  EXPECT_EQ(profile["sub"], "usr_caisse");
  EXPECT_EQ(profile["name"], "Paul Mbarga");
  EXPECT_EQ(profile["email"], kCashier);
  EXPECT_EQ(profile["phone"], "+237690000002");
  // Json equality ignores the order of keys but not extra ones, so an additional company field in
  // the profile would fail this.
  EXPECT_EQ(
      profile["company"],
      (Json{{"id", "cmp_akwa"}, {"name", "Boutique Akwa"}, {"handle", "boutique-akwa"}, {"currency_code", "XAF"}}));
  EXPECT_EQ(profile["permissions"], (Json{"pos.sell", "customers.view"}));

  auto first = p.embed(Platform::bearer(access));
  auto second = p.embed(Platform::bearer(access));
  ASSERT_TRUE(first && second);
  ASSERT_EQ(first->status, 200) << first->body;
  Json e = body(first);
  EXPECT_EQ(e["company_id"], "cmp_akwa");
  EXPECT_EQ(e["expires_in"], 3 * 3600);
  ASSERT_TRUE(e["access_token"].is_string());
  EXPECT_NE(e["access_token"], access);
  EXPECT_NE(body(second)["access_token"], e["access_token"]) << "every exchange makes a new embedded token";
}

TEST(OauthSignIn, RefusalRedirectsWithAccessDeniedAndTheSameState) {
  Platform p;
  // Sent as "a%2Bb%2Fc%3D+d%26e~%C3%A9". If the header were decoded before the split, the bare "&"
  // would cut the value in two and "+" would turn into a space, so the redirect is read with
  // rawLocation.
  const std::string state = "a+b/c= d&e~é";  // survives the round trip, whatever it holds
  auto page = p.authorize(Platform::authorizeParams(challengeOf(newVerifier()), state));
  ASSERT_TRUE(page && page->status == 200);
  const std::string id = Platform::pendingId(page->body);
  auto location = rawLocation(p.port(), encodePairs({{"request", id}, {"email", kManager}, {"decision", "deny"}}));
  auto redirect = parseRedirect(location);
  EXPECT_EQ(redirect.target, kRedirect) << location;
  EXPECT_EQ(redirect.one("error"), "access_denied");
  EXPECT_EQ(redirect.one("state"), state);
  EXPECT_EQ(redirect.query.count("code"), 0u);

  // The request is settled: deciding it again changes nothing.
  expectPage(p.decide({{"request", id}, {"email", kManager}, {"decision", "approve"}}), 400,
             "a expiré ou a déjà été traitée");
}

TEST(OauthSignIn, IncompleteDecisionsKeepThePageAndUnknownRequestsAreRefused) {
  Platform p;
  auto page = p.authorize(Platform::authorizeParams(challengeOf(newVerifier()), "s1"));
  ASSERT_TRUE(page && page->status == 200);
  const std::string id = Platform::pendingId(page->body);
  // Each case gives the complete form, because what varies is which fields are present. All but
  // the last two carry the valid pending id.
  struct Case {
    const char* name;
    Pairs form;
    const char* shown;
  } cases[] = {
      {"no account chosen", {{"request", id}, {"decision", "approve"}}, "Choisissez un compte"},
      {"account that does not exist",
       {{"request", id}, {"email", "inconnu@nulle.part"}, {"decision", "approve"}},
       "Choisissez un compte"},
      {"no decision", {{"request", id}, {"email", kManager}}, "Autoriser"},
      {"unknown request",
       {{"request", "pas-une-demande"}, {"email", kManager}, {"decision", "approve"}},
       "a expiré ou a déjà été traitée"},
      {"no request", {{"email", kManager}, {"decision", "approve"}}, "a expiré ou a déjà été traitée"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(expectPage(p.decide(c.form), 400, c.shown));
  }
  // None of them used up the pending request.
  auto approved = p.decide({{"request", id}, {"email", kManager}, {"decision", "approve"}});
  // The same id goes through after the refused decisions above, so an incomplete form can be
  // corrected and sent again from the page.
  ASSERT_TRUE(approved);
  EXPECT_EQ(approved->status, 302);
  EXPECT_EQ(parseRedirect(approved->get_header_value("Location")).one("state"), "s1");
}

// One change to a valid authorization request, and a text the error page must show for it. For
// Erase the value is not used.
struct AuthorizeCase {
  const char* name;
  Edit edit;
  const char* key;
  std::string value;
  const char* shown;
};

// Built at start-up from kOtherClient and kRedirect, which must stay defined above it: within one
// source file, such objects are initialized in order. The challenge ending in "+" has the right 43
// characters, so its alphabet is what gets refused; the 42 and 44 character ones fail on length.
// The redirects differ from the registered one by a suffix or a port, which rules out prefix
// matching.
const AuthorizeCase kBadAuthorizations[] = {
    {"no client", Edit::Erase, "client_id", "", "client_id manquant"},
    {"unknown client", Edit::Set, "client_id", kOtherClient, "Application inconnue"},
    {"redirect elsewhere", Edit::Set, "redirect_uri", "http://evil.example/callback", "redirect_uri"},
    {"redirect with a longer path", Edit::Set, "redirect_uri", kRedirect + "/x", "redirect_uri"},
    {"redirect with a query", Edit::Set, "redirect_uri", kRedirect + "?next=x", "redirect_uri"},
    {"redirect on another port", Edit::Set, "redirect_uri", "http://localhost:8463/callback", "redirect_uri"},
    {"no redirect", Edit::Erase, "redirect_uri", "", "redirect_uri manquant"},
    {"implicit flow", Edit::Set, "response_type", "token", "response_type"},
    {"plain PKCE", Edit::Set, "code_challenge_method", "plain", "S256"},
    {"no PKCE method", Edit::Erase, "code_challenge_method", "", "S256"},
    {"challenge of 42 characters", Edit::Set, "code_challenge", std::string(42, 'A'), "code_challenge"},
    {"challenge of 44 characters", Edit::Set, "code_challenge", std::string(44, 'A'), "code_challenge"},
    {"challenge in plain Base64", Edit::Set, "code_challenge", std::string(42, 'A') + "+", "code_challenge"},
    {"no challenge", Edit::Erase, "code_challenge", "", "code_challenge"},
    {"no state", Edit::Erase, "state", "", "state"},
    {"empty state", Edit::Set, "state", "", "state"},
    {"client given twice", Edit::Repeat, "client_id", kOtherClient, "répété"},
};

TEST(OauthAuthorize, InvalidRequestsShowAnErrorPageAndNeverRedirect) {
  // Under auto-approve too: the shortcut skips the page, never the checks.
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"--auto-approve"}}) {
    // One simulator serves the whole table, so a refused request must not affect the next one.
    Platform p(args);
    for (const auto& c : kBadAuthorizations) {
      SCOPED_TRACE(std::string(c.name) + (args.empty() ? "" : " (auto-approve)"));
      auto params = Platform::authorizeParams(challengeOf(newVerifier()), "state-1");
      apply(params, c.edit, c.key, c.value);
      auto r = p.authorize(params);
      ASSERT_NO_FATAL_FAILURE(expectPage(r, 400, c.shown));
      EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8");
      EXPECT_NE(r->body.find("Connexion impossible"), std::string::npos);
      // Without the hidden field there is no pending request on the page, and therefore nothing
      // that could be approved.
      EXPECT_EQ(r->body.find("name=\"request\""), std::string::npos);
    }
  }
}

TEST(OauthToken, AcceptsEveryWellFormedVerifier) {
  // The example of RFC 7636, appendix B, checks the test's own S256 as well.
  const std::string rfcVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
  ASSERT_EQ(challengeOf(rfcVerifier), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  std::string longest;
  // Cycles through seven characters so that a letter of each case, a digit and the four allowed
  // marks all occur. At 128 characters this is the upper limit; the RFC example has 43, the lower
  // limit, and newVerifier gives 64.
  for (int i = 0; i < 128; ++i) longest.push_back("aZ9-._~"[i % 7]);
  Platform p({"--auto-approve"});
  for (const auto& verifier : {rfcVerifier, longest, newVerifier()}) {
    SCOPED_TRACE(verifier);
    auto r = p.exchange(Platform::tokenForm(p.code(verifier), verifier));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    EXPECT_TRUE(body(r)["access_token"].is_string());
  }
}

TEST(OauthToken, RefusedExchangesAnswerOauthErrors) {
  struct Case {
    const char* name;
    Edit edit;
    const char* key;
    std::string value;
    const char* error;
    const char* described;
    bool spendsCode;  // refused after the code was looked at
    std::string contentType = "application/x-www-form-urlencoded";
  };
  // Well formed, so it passes the length check and is refused for not matching the challenge.
  const std::string otherVerifier = newVerifier();
  // "@challenge" is a placeholder: the verifier is made inside the loop, so the matching challenge
  // can be filled in just when the form is edited.
  const Case cases[] = {
      {"wrong verifier", Edit::Set, "code_verifier", otherVerifier, "invalid_grant", "PKCE", true},
      {"challenge sent as verifier", Edit::Set, "code_verifier", "@challenge", "invalid_grant", "PKCE", true},
      {"unknown code", Edit::Set, "code", "pas-un-code", "invalid_grant", "inconnu", false},
      {"other redirect", Edit::Set, "redirect_uri", "http://localhost:8462/autre", "invalid_grant", "redirect_uri",
       true},
      {"code of another client", Edit::Set, "client_id", kOtherClient, "invalid_grant", "autre application", true},
      {"unregistered client", Edit::Set, "client_id", "inconnu", "invalid_client", "Application inconnue", false},
      {"no client", Edit::Erase, "client_id", "", "invalid_request", "client_id", false},
      {"refresh grant", Edit::Set, "grant_type", "refresh_token", "unsupported_grant_type", "refresh_token", false},
      {"no grant", Edit::Erase, "grant_type", "", "invalid_request", "grant_type", false},
      {"no code", Edit::Erase, "code", "", "invalid_request", "code manquant", false},
      {"no redirect", Edit::Erase, "redirect_uri", "", "invalid_request", "redirect_uri", false},
      {"no verifier", Edit::Erase, "code_verifier", "", "invalid_request", "code_verifier", false},
      {"verifier of 42 characters", Edit::Set, "code_verifier", std::string(42, 'a'), "invalid_request",
       "code_verifier", false},
      {"code given twice", Edit::Repeat, "code", "x", "invalid_request", "répété", false},
      {"JSON body", Edit::Set, "grant_type", "authorization_code", "invalid_request", "x-www-form-urlencoded", false,
       "application/json"},
  };
  // Registering the second client lets its case get past the client check to the one on who owns
  // the code. Without it the answer would be about an unknown application.
  Platform p({"--auto-approve", "--client", kOtherClient});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new code for each case, because some of the refusals use theirs up.
    const auto verifier = newVerifier();
    const auto code = p.code(verifier);
    auto form = Platform::tokenForm(code, verifier);
    apply(form, c.edit, c.key, c.value == "@challenge" ? challengeOf(verifier) : c.value);
    auto r = p.exchange(form, c.contentType);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    Json b = body(r);
    EXPECT_EQ(b["error"], c.error);
    ASSERT_TRUE(b["error_description"].is_string()) << r->body;
    EXPECT_NE(b["error_description"].get<std::string>().find(c.described), std::string::npos) << b["error_description"];
    EXPECT_FALSE(b.contains("access_token"));

    // Sends the unspoiled form with the same code to see whether the refusal consumed it. After a
    // wrong verifier the code is gone and this gets invalid_grant; after a missing grant_type it
    // still yields a token.
    auto retry = p.exchange(Platform::tokenForm(code, verifier));
    ASSERT_TRUE(retry);
    if (c.spendsCode) {
      EXPECT_EQ(retry->status, 400);
      EXPECT_EQ(body(retry)["error"], "invalid_grant");
    } else {
      EXPECT_EQ(retry->status, 200) << retry->body;
    }
  }
}

TEST(OauthToken, CodeIsSingleUse) {
  Platform p({"--auto-approve"});
  const auto verifier = newVerifier();
  const auto code = p.code(verifier);
  auto first = p.exchange(Platform::tokenForm(code, verifier));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  auto second = p.exchange(Platform::tokenForm(code, verifier));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 400);
  EXPECT_EQ(body(second)["error"], "invalid_grant");
  // The text differs from the one for an unknown code ("inconnu"), so the server has to remember
  // spent codes instead of just dropping them.
  EXPECT_EQ(body(second)["error_description"], "Code d'autorisation déjà utilisé.");
}

TEST(OauthToken, ExpiredCodeIsRefused) {
  Platform p({"--auto-approve"});
  const auto verifier = newVerifier();
  const auto code = p.code(verifier);
  // Ends the code's life through the control endpoint, so the test need not wait for the real
  // delay.
  auto expire = p.post("/__control/oauth/expire", Json{{"code", code}});
  ASSERT_TRUE(expire);
  ASSERT_EQ(expire->status, 200);
  auto r = p.exchange(Platform::tokenForm(code, verifier));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(body(r)["error"], "invalid_grant");
  EXPECT_EQ(body(r)["error_description"], "Code d'autorisation expiré.");

  // An unknown code answers 404, which shows that the 200 above meant the code had been found and
  // expired.
  auto unknown = p.post("/__control/oauth/expire", Json{{"code", "pas-un-code"}});
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
}

TEST(OauthAutoApprove, SignsInAtOnceAsTheChosenAccount) {
  struct Case {
    std::string option;
    std::string email;
    std::string company;
  } cases[] = {
      {"--auto-approve", kManager, "cmp_akwa"},
      {"--auto-approve=" + kCashier, kCashier, "cmp_akwa"},
      {"--auto-approve=" + kCentre, kCentre, "cmp_centre"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    Platform p({c.option});
    const auto verifier = newVerifier();
    // Calls authorize directly rather than code(), which would also accept a sign-in page and
    // approve it.
    auto r = p.authorize(Platform::authorizeParams(challengeOf(verifier), "auto-state"));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 302) << "no page to click through";
    auto redirect = parseRedirect(r->get_header_value("Location"));
    EXPECT_EQ(redirect.target, kRedirect);
    EXPECT_EQ(redirect.one("state"), "auto-state");
    auto token = p.exchange(Platform::tokenForm(redirect.one("code"), verifier));
    ASSERT_TRUE(token && token->status == 200);
    Json profile = body(p.me(Platform::bearer(body(token)["access_token"])));
    EXPECT_EQ(profile["email"], c.email);
    EXPECT_EQ(profile["company"]["id"], c.company);
  }
}

// The request itself is valid; the account named by the option is what does not exist. Hence a 500
// naming the address, where a faulty request gets a 400.
TEST(OauthAutoApprove, UnknownAccountIsAnErrorPage) {
  Platform p({"--auto-approve=personne@nulle.part"});
  expectPage(p.authorize(Platform::authorizeParams(challengeOf(newVerifier()), "s")), 500, "personne@nulle.part");
}

TEST(OauthBearer, ProfileAndEmbedTokenRefuseAnythingButALiveAccessToken) {
  Platform p;
  const auto manager = p.accessToken(kManager);
  const auto cashier = p.accessToken(kCashier);
  const auto expiring = p.accessToken(kCentre);
  // The manager's first embedded token; the loop below makes a second. With the access token that
  // is the count of 3 expected from the revocation.
  const std::string embed = body(p.embed(Platform::bearer(manager))).value("access_token", "");
  ASSERT_FALSE(embed.empty());
  // Shows that the tokens work before anything is revoked or expired, so the 401 answers further
  // down come from those steps.
  for (const auto& token : {manager, cashier, expiring}) {
    ASSERT_EQ(p.me(Platform::bearer(token))->status, 200);
    ASSERT_EQ(p.embed(Platform::bearer(token))->status, 200);
  }

  ASSERT_EQ(body(p.post("/__control/revoke", Json{{"email", kManager}}))["revoked"], 3);  // access + 2 embedded
  ASSERT_EQ(p.post("/__control/oauth/expire", Json{{"token", expiring}})->status, 200);
  // Revocation is per user: another account's session goes on.
  EXPECT_EQ(p.me(Platform::bearer(cashier))->status, 200);

  struct Case {
    const char* name;
    httplib::Headers headers;
  } cases[] = {
      {"no header", {}},
      {"other scheme", {{"Authorization", "Basic " + manager}}},
      {"unknown token", Platform::bearer("acc_inconnu")},
      {"revoked token", Platform::bearer(manager)},
      {"expired token", Platform::bearer(expiring)},
      {"embedded token", Platform::bearer(embed)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An ASSERT inside the lambda leaves the lambda alone, so the second endpoint and the
    // remaining cases are still checked.
    auto refused = [](const httplib::Result& r) {
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 401);
      Json b = body(r);
      ASSERT_TRUE(b["message"].is_string()) << r->body;
      EXPECT_FALSE(b["message"].get<std::string>().empty());
    };
    refused(p.me(c.headers));
    refused(p.embed(c.headers));
  }

  // An account removed from the platform loses its session too.
  ASSERT_EQ(
      p.post("/__control/records", Json{{"company_id", "cmp_akwa"}, {"entity", "users"}, {"id", "usr_caisse"}})->status,
      200);
  // This token was accepted after the manager's revocation, so removing the user record is what
  // ends it.
  EXPECT_EQ(p.me(Platform::bearer(cashier))->status, 401);
  EXPECT_EQ(p.embed(Platform::bearer(cashier))->status, 401);
}

TEST(OauthEmbed, TtlOptionSetsExpiresInAndTheStoredExpiry) {
  Platform p({"--auto-approve", "--embed-token-ttl", "120"});
  const auto access = p.accessToken();
  // The two clock readings enclose the moment the token is made. If they are 1000 and 1001, the
  // stored expiry has to lie between 1120 and 1121.
  const auto before = std::time(nullptr);
  auto r = p.embed(Platform::bearer(access));
  const auto after = std::time(nullptr);
  ASSERT_TRUE(r && r->status == 200);
  Json e = body(r);
  EXPECT_EQ(e["expires_in"], 120);
  EXPECT_EQ(e["company_id"], "cmp_akwa");

  // The answer to the app gives just a duration; the control endpoint shows the absolute expiry
  // that the simulator stored.
  auto stored = p.http().Get(("/__control/oauth/token?token=" + enc(e["access_token"].get<std::string>())).c_str());
  ASSERT_TRUE(stored && stored->status == 200);
  Json record = body(stored);
  EXPECT_EQ(record["kind"], "embed");
  EXPECT_EQ(record["company_id"], "cmp_akwa");
  EXPECT_EQ(record["email"], kManager);
  EXPECT_GE(record["expires_at"].get<long>(), before + 120);
  EXPECT_LE(record["expires_at"].get<long>(), after + 120);

  auto accessRecord = body(p.http().Get(("/__control/oauth/token?token=" + enc(access)).c_str()));
  EXPECT_EQ(accessRecord["kind"], "access");
  // The access token was issued before the first clock reading, so its expiry can be slightly
  // under 30 days from there. The 60 seconds allow for that.
  EXPECT_GE(accessRecord["expires_at"].get<long>(), before + 30 * 24 * 3600 - 60);
}

}  // namespace
