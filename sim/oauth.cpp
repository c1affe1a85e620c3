// Sign-in for the desktop app: the authorization-code flow with PKCE (S256), the token
// exchange, the signed-in profile and the short-lived embedded token.
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>
#include <string_view>
#include <tuple>

#include "base/text.hpp"
#include "sim/context.hpp"

namespace vorena::sim {
namespace {

// Seconds during which a code can be exchanged. exchangeCode refuses it once expires_at <= nowS(),
// so a code issued at second 1000 works up to 1059 and is expired at 1060.
constexpr int kCodeTtl = 60;
// A sign-in page left open longer than this has to be started again from the app.
constexpr int kPendingTtl = 15 * 60;
// Applies only when the request has no scope parameter at all; a scope that is present but empty
// is kept as it came.
constexpr const char* kDefaultScope = "openid profile email company";
constexpr const char* kDecisionPath = "/oauth/connect/decision";
// Namespaces in the key-value store. An approved request leaves kPending and comes back as a new
// record in kCodes, under a different key.
constexpr const char* kCodes = "oauth_codes";
constexpr const char* kPending = "oauth_pending";

// Whole seconds, rounded down. Every expires_at written here is in this unit, so it must not be
// compared with nowMs() directly.
std::int64_t nowS() { return nowMs() / 1000; }

// ---- encodings --------------------------------------------------------------------------

std::string s256(const std::string& verifier) {
  // SHA-256 fills 32 of these bytes and sets len accordingly. Unpadded base64url turns 32 bytes
  // into 43 characters, the length isChallenge asks for; padding would make every comparison in
  // exchangeCode fail.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(verifier.data(), verifier.size(), digest, &len, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 unavailable");
  return text::base64UrlEncode(std::string_view(reinterpret_cast<const char*>(digest), len));
}

// The unsigned char parameter matters: std::isalnum has undefined behaviour for a negative char,
// which any UTF-8 byte above 127 could be. An empty string passes, so callers check the length
// too.
bool allOf(const std::string& s, std::string_view extra) {
  return std::all_of(s.begin(), s.end(), [&](unsigned char c) {
    return std::isalnum(c) || extra.find(static_cast<char>(c)) != std::string_view::npos;
  });
}

// 43 is the length of a 32-byte digest in unpadded base64url, so a challenge ending in "=" is
// refused.
bool isChallenge(const std::string& s) { return s.size() == 43 && allOf(s, "-_"); }
// The length range and the four extra characters are those PKCE sets for a verifier. They differ
// from the challenge's alphabet, which has no "." or "~".
bool isVerifier(const std::string& s) { return s.size() >= 43 && s.size() <= 128 && allOf(s, "-._~"); }

using Form = std::multimap<std::string, std::string>;

// Parsed by hand: the body alone counts, never the query string.
Form parseForm(const std::string& body) {
  Form form;
  std::size_t start = 0;
  // The <= allows a last pass at start == body.size(), reached with an empty body or after a
  // trailing "&". That pass sees an empty pair, skips it and moves start past the end, which stops
  // the loop.
  while (start <= body.size()) {
    std::size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    std::string_view pair(body.data() + start, end - start);
    if (!pair.empty()) {
      // Splitting comes before decoding, so an encoded "&" or "=" stays inside its value. Only the
      // first "=" separates: "a=b=c" gives "a" and "b=c", and a bare "a" gives an empty value.
      auto eq = pair.find('=');
      form.emplace(text::formDecode(pair.substr(0, eq)), eq == std::string_view::npos ? "" : text::formDecode(pair.substr(eq + 1)));
    }
    start = end + 1;
  }
  return form;
}

// Tells an absent field (nullopt) from an empty one. With a repeated key, multimap::find does not
// promise which entry it returns, which is why the token route counts its keys first.
std::optional<std::string> field(const Form& form, const std::string& key) {
  auto it = form.find(key);
  if (it == form.end()) return std::nullopt;
  return it->second;
}

std::string withQuery(const std::string& uri, const std::vector<std::pair<std::string, std::string>>& params) {
  std::string out = uri;
  char sep = uri.find('?') == std::string::npos ? '?' : '&';
  for (const auto& [k, v] : params) {
    out += sep + text::percentEncode(k) + "=" + text::percentEncode(v);
    sep = '&';
  }
  return out;
}


// Strings come back without the quotes dump() would add, and null becomes "", so callers can test
// a missing name with empty(). A number such as 12 gives "12". The function shares its name with
// the text:: namespace, which lookup before "::" still finds.
std::string text(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  return v.dump();
}

// ---- pages ------------------------------------------------------------------------------

const char* kStyle = R"CSS(
:root{--primary:#fd982e;--primary-soft:#fff7ed;--error:#ef4444;--error-soft:#fef2f2;--ink:#0f172a;--muted:#64748b;--line:#e2e8f0}
*{box-sizing:border-box}
body{margin:0;min-height:100vh;display:grid;place-items:center;background:#fffcfa;color:var(--ink);
font:15px/1.5 "Avenir Next","Segoe UI",system-ui,sans-serif;padding:24px}
.card{width:100%;max-width:460px;background:#fff;border:1px solid var(--line);border-radius:20px;padding:28px;
box-shadow:0 20px 50px -30px rgba(15,23,42,.35)}
.brand{display:flex;align-items:center;gap:10px;font-weight:700;margin-bottom:18px}
.mark{width:34px;height:34px;border-radius:10px;background:var(--primary);color:#fff;display:grid;place-items:center}
.eyebrow{margin:0;color:var(--primary);font-size:12px;font-weight:700;letter-spacing:.08em;text-transform:uppercase}
h1{margin:4px 0 8px;font:600 24px Georgia,serif}
p{color:var(--muted)}
fieldset{border:1px solid var(--line);border-radius:14px;margin:0 0 12px;padding:8px 12px}
legend{font-weight:600;padding:0 6px}
label{display:flex;gap:10px;align-items:center;padding:8px 4px;cursor:pointer}
label small{display:block;color:var(--muted)}
.problem{background:var(--error-soft);color:var(--error);border-radius:10px;padding:10px 12px}
.actions{display:flex;gap:10px;margin-top:18px}
button{flex:1;border:0;border-radius:12px;padding:11px;font:inherit;font-weight:600;cursor:pointer}
.primary{background:var(--primary);color:#fff}
.secondary{background:var(--primary-soft);color:var(--ink)}
)CSS";

// The title is escaped here but the content is inserted as it is, so whoever builds the content
// must pass each variable part through htmlEscape.
std::string page(const std::string& title, const std::string& content) {
  return "<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\"><title>" +
         htmlEscape(title) + " | Vorena</title><style>" + kStyle +
         "</style></head><body><main class=\"card\"><div class=\"brand\"><span class=\"mark\">V</span>Vorena</div>" +
         content + "</main></body></html>";
}

void sendPage(httplib::Response& res, int status, const std::string& title, const std::string& content) {
  res.status = status;
  // The sign-in page carries the id of a pending request that can be answered once, so a cached
  // copy would offer a dead form.
  res.set_header("Cache-Control", "no-store");
  res.set_content(page(title, content), "text/html; charset=utf-8");
}

// Takes plain text, not HTML: the problem may quote request parameters and is escaped below.
void sendProblemPage(httplib::Response& res, int status, const std::string& problem) {
  sendPage(res, status, "Connexion impossible",
           "<p class=\"eyebrow\">Connexion interrompue</p><h1>Connexion impossible</h1><p class=\"problem\">" +
               htmlEscape(problem) + "</p><p>Relancez la connexion depuis l'application Vorena.</p>");
}

// One fieldset of the sign-in page. The name is what the user reads; company is the id that keeps
// two companies with the same name apart.
struct AccountGroup {
  std::string company;
  std::string name;
  std::vector<Json> users;
};

// Every user with an e-mail, grouped by company name.
std::vector<AccountGroup> accountGroups(Tx& tx) {
  std::map<std::string, AccountGroup> byCompany;
  for (auto& r : tx.listAll("users")) {
    // The e-mail is the value the form posts back and accountByEmail looks up, so a user without
    // one could not be chosen. signInPage also reads it as a string without checking again.
    if (!r.data.contains("email") || !r.data["email"].is_string() || r.data["email"].get<std::string>().empty())
      continue;
    auto& g = byCompany[r.company];
    // An empty id marks a group the map has just created, so the company record is read once per
    // company and not once per user.
    if (g.company.empty()) {
      g.company = r.company;
      auto company = tx.get(r.company, "companies", r.company);
      // A missing company record or a name that is not a string falls back on the id, so the
      // legend still has something to show.
      g.name = company && (*company)["name"].is_string() ? (*company)["name"].get<std::string>() : r.company;
    }
    g.users.push_back(r.data);
  }
  std::vector<AccountGroup> groups;
  for (auto& [_, g] : byCompany) groups.push_back(std::move(g));
  // The map was ordered by id; this puts the groups in name order. The id breaks ties, so
  // companies with equal names keep the same order on each display.
  std::sort(groups.begin(), groups.end(),
            [](const auto& a, const auto& b) { return std::tie(a.name, a.company) < std::tie(b.name, b.company); });
  for (auto& g : groups)
    std::sort(g.users.begin(), g.users.end(), [](const Json& a, const Json& b) {
      // Going through text() lets users with a null or missing name be compared: they count as ""
      // and come first.
      return text(a.value("name", Json())) < text(b.value("name", Json()));
    });
  return groups;
}

std::string signInPage(const std::string& requestId, const std::vector<AccountGroup>& groups,
                       const std::string& problem) {
  std::string out =
      "<p class=\"eyebrow\">Connexion sécurisée</p><h1>Connexion à Vorena</h1>"
      "<p>L'application de caisse Vorena demande l'accès à votre profil, votre e-mail et votre entreprise. "
      "Choisissez le compte à utiliser.</p>";
  // An empty problem means a first display. The decision route passes a message when it shows the
  // form again for the same request id.
  if (!problem.empty()) out += "<p class=\"problem\">" + htmlEscape(problem) + "</p>";
  out += "<form method=\"post\" action=\"" + std::string(kDecisionPath) +
         "\"><input type=\"hidden\" name=\"request\" value=\"" + htmlEscape(requestId) + "\">";
  // The form and its buttons are still shown without accounts, so the user can refuse and the app
  // gets its answer.
  if (groups.empty()) out += "<p class=\"problem\">Aucun compte disponible.</p>";
  bool first = true;
  for (const auto& g : groups) {
    out += "<fieldset><legend>" + htmlEscape(g.name) + "</legend>";
    for (const auto& u : g.users) {
      const std::string email = u["email"].get<std::string>();
      std::string name = text(u.value("name", Json()));
      // "first" is declared outside both loops, so one radio button in the whole page is
      // preselected, not one per company. They all share the name "email", which makes them a
      // single choice across the fieldsets.
      out += "<label><input type=\"radio\" name=\"email\" value=\"" + htmlEscape(email) + "\" required" +
             (first ? " checked" : "") + "><span>" + htmlEscape(name.empty() ? email : name) + "<small>" + htmlEscape(email) +
             "</small></span></label>";
      first = false;
    }
    out += "</fieldset>";
  }
  // formnovalidate lets the user refuse even when the required account choice is not made.
  out +=
      "<div class=\"actions\"><button class=\"primary\" name=\"decision\" value=\"approve\">Autoriser</button>"
      "<button class=\"secondary\" name=\"decision\" value=\"deny\" formnovalidate>Refuser</button></div></form>";
  return out;
}

// ---- authorization ----------------------------------------------------------------------

struct AuthRequest {
  // fromPending fills these members by position, and all are strings: changing their order here
  // would still compile but would swap values there.
  std::string clientId, redirectUri, challenge, state, scope;
};

bool registered(const Options& o, const std::string& clientId) {
  return std::find(o.clients.begin(), o.clients.end(), clientId) != o.clients.end();
}

// The first problem of an authorization request, in French; nothing when it is valid.
std::optional<std::string> checkAuthRequest(const httplib::Request& req, const Options& o, AuthRequest& out) {
  // Repeats are refused before anything is read, because get_param_value returns only the first
  // value and would silently ignore the others.
  for (const char* key :
       {"client_id", "redirect_uri", "response_type", "scope", "state", "code_challenge", "code_challenge_method"})
    if (req.get_param_value_count(key) > 1) return std::string("Le paramètre « ") + key + " » est répété.";
  out.clientId = req.get_param_value("client_id");
  out.redirectUri = req.get_param_value("redirect_uri");
  out.challenge = req.get_param_value("code_challenge");
  out.state = req.get_param_value("state");
  out.scope = req.has_param("scope") ? req.get_param_value("scope") : kDefaultScope;
  if (out.clientId.empty()) return "Paramètre client_id manquant.";
  if (!registered(o, out.clientId)) return "Application inconnue (client_id « " + out.clientId + " »).";
  if (out.redirectUri.empty()) return "Paramètre redirect_uri manquant.";
  // Exact comparison with one fixed address, without prefix or pattern matching. Like the other
  // problems found here, a mismatch ends in a page shown by the caller and not in a redirect.
  if (out.redirectUri != kRedirectUri)
    return "Adresse de retour non autorisée (redirect_uri « " + out.redirectUri + " »).";
  if (req.get_param_value("response_type") != "code") return "response_type doit valoir « code ».";
  if (req.get_param_value("code_challenge_method") != "S256")
    return "Seule la méthode PKCE S256 est acceptée (code_challenge_method).";
  if (!isChallenge(out.challenge)) return "code_challenge invalide : 43 caractères base64url attendus.";
  // Required because it is returned unchanged in the redirect, on approval as well as refusal, so
  // the app can match the answer to its own request.
  if (out.state.empty()) return "Paramètre state manquant.";
  return std::nullopt;
}

void purgeExpired(Tx& tx, const char* ns) {
  const auto now = nowS();
  // A record without expires_at reads as 0 and is removed as expired. The limit itself counts as
  // expired, as in the handlers' own checks.
  for (const auto& [key, value] : tx.kvList(ns))
    if (value.value("expires_at", std::int64_t{0}) <= now) tx.eraseKv(ns, key);
}

// Ids may be stored as numbers or strings; the text form is what goes into code and token records,
// and later serves as a key in sessionOf.
std::string userIdOf(const Json& user) { return text(user.value("id", Json())); }

std::string issueCode(Tx& tx, const AuthRequest& ar, const Account& account) {
  // Only expired codes go. A spent code stays until its time is over, so a quick second exchange
  // is told "already used" and not "unknown".
  purgeExpired(tx, kCodes);
  std::string code = randomToken(32);
  tx.setKv(kCodes, code,
           Json{{"client_id", ar.clientId},
                {"redirect_uri", ar.redirectUri},
                {"code_challenge", ar.challenge},
                {"scope", ar.scope},
                {"email", account.user["email"]},
                {"user_id", userIdOf(account.user)},
                {"company_id", account.companyId},
                {"expires_at", nowS() + kCodeTtl},
                {"used", false}});
  return code;
}

// The expiry set here is not extended when the form is shown again: the user has kPendingTtl in
// total, retries included.
Json pendingRecord(const AuthRequest& ar) {
  return Json{{"client_id", ar.clientId},
              {"redirect_uri", ar.redirectUri},
              {"code_challenge", ar.challenge},
              {"state", ar.state},
              {"scope", ar.scope},
              {"expires_at", nowS() + kPendingTtl}};
}

AuthRequest fromPending(const Json& p) {
  // The const operator[] of the JSON library requires the key to exist, so each key read here must
  // be one that pendingRecord writes.
  auto str = [&](const char* key) { return p[key].get<std::string>(); };
  return AuthRequest{str("client_id"), str("redirect_uri"), str("code_challenge"), str("state"), str("scope")};
}

// What a handler decided inside its transaction, sent once the transaction is over.
struct Answer {
  // Used for a page or a problem page only; a redirect goes out as 302 whatever this holds.
  int status = 200;
  std::string location;
  std::string title, content;  // a page
  std::string problem;         // a problem page
};

void send(httplib::Response& res, const Answer& a) {
  // The fields are tried in order: location, then problem, then page. A handler therefore fills
  // only the group it wants sent.
  if (!a.location.empty()) {
    res.set_header("Cache-Control", "no-store");
    return res.set_redirect(a.location, 302);
  }
  if (!a.problem.empty()) return sendProblemPage(res, a.status, a.problem);
  sendPage(res, a.status, a.title, a.content);
}

// ---- token endpoint ---------------------------------------------------------------------

void sendTokenError(httplib::Response& res, const std::string& error, const std::string& description) {
  res.set_header("Cache-Control", "no-store");
  res.set_header("Pragma", "no-cache");
  sendJson(res, 400, Json{{"error", error}, {"error_description", description}});
}

struct TokenOutcome {
  // An empty error means success, and only then is answer filled.
  std::string error, description;
  Json answer;
};

TokenOutcome exchangeCode(Tx& tx, const Context& ctx, const Form& form) {
  // The dereferences of field() here and below rely on the token route having checked that these
  // parameters are present.
  const auto code = *field(form, "code");
  auto record = tx.kv(kCodes, code);
  if (!record) return {"invalid_grant", "Code d'autorisation inconnu.", {}};
  if ((*record)["used"].get<bool>()) return {"invalid_grant", "Code d'autorisation déjà utilisé.", {}};
  // Spent by the first attempt, successful or not: a code is never worth a second try.
  (*record)["used"] = true;
  // Stored before the expiry, client, redirect and PKCE checks, so a failure in any of them still
  // leaves the code spent.
  tx.setKv(kCodes, code, *record);
  if ((*record)["expires_at"].get<std::int64_t>() <= nowS())
    return {"invalid_grant", "Code d'autorisation expiré.", {}};
  // The code is tied to the client and redirect address of its authorization request; the exchange
  // must repeat both exactly.
  if ((*record)["client_id"] != *field(form, "client_id"))
    return {"invalid_grant", "Ce code a été délivré à une autre application (client_id).", {}};
  if ((*record)["redirect_uri"] != *field(form, "redirect_uri"))
    return {"invalid_grant", "redirect_uri ne correspond pas à celle de la demande d'autorisation.", {}};
  const std::string expected = (*record)["code_challenge"].get<std::string>();
  const std::string actual = s256(*field(form, "code_verifier"));
  // The size test must come first, as CRYPTO_memcmp reads actual.size() bytes from both buffers.
  // Its running time does not depend on where the first difference lies, unlike ==.
  if (actual.size() != expected.size() || CRYPTO_memcmp(actual.data(), expected.data(), actual.size()) != 0)
    return {"invalid_grant", "Vérification PKCE échouée : code_verifier ne correspond pas au code_challenge.", {}};
  const auto email = (*record)["email"].get<std::string>();
  // The account may have been removed since the code was issued. The lookup is only a test of
  // existence: the token's user and company come from the code record.
  if (!accountByEmail(tx, email)) return {"invalid_grant", "Le compte de ce code n'existe plus.", {}};
  auto token = issueToken(tx, "access", (*record)["user_id"].get<std::string>(),
                          (*record)["company_id"].get<std::string>(), email, ctx.options.accessTokenTtl);
  return {"", "",
          Json{{"access_token", token["token"]},
               {"token_type", "Bearer"},
               {"expires_in", ctx.options.accessTokenTtl},
               {"scope", (*record)["scope"]}}};
}

// ---- bearer endpoints -------------------------------------------------------------------

struct Session {
  // The stored token record, whose user_id and email also serve for issuing an embedded token and
  // as fallbacks in the profile.
  Json token;
  Json user;
  std::string companyId;
};

std::optional<Session> sessionOf(Tx& tx, const std::string& bearer) {
  auto token = liveToken(tx, "access", bearer);
  if (!token) return std::nullopt;
  const auto companyId = (*token)["company_id"].get<std::string>();
  auto user = tx.get(companyId, "users", (*token)["user_id"].get<std::string>());
  if (!user) {
    // The record's key need not be its id: fall back on the e-mail the token was issued to.
    auto account = accountByEmail(tx, (*token)["email"].get<std::string>());
    // The e-mail lookup is not limited to one company, so an account found elsewhere is refused:
    // otherwise a token for one company could open another.
    if (!account || account->companyId != companyId) return std::nullopt;
    user = account->user;
  }
  return Session{*token, *user, companyId};
}

void sendUnauthorized(httplib::Response& res, const std::string& message) {
  res.set_header("WWW-Authenticate", "Bearer error=\"invalid_token\"");
  sendMessage(res, 401, message);
}

// Answers 401 itself when the request carries no live access token.
template <typename F>
void withSession(Context& ctx, const httplib::Request& req, httplib::Response& res, F&& f) {
  auto bearer = bearerToken(req);
  if (!bearer) return sendUnauthorized(res, "Jeton d'accès manquant.");
  // The token check and f share one transaction, so f works on the same state the session was read
  // from. nullopt is reserved for a failed session; f reports its result as plain JSON. The
  // response is written afterwards.
  auto answer = ctx.store.transact([&](Tx& tx) -> std::optional<Json> {
    auto session = sessionOf(tx, *bearer);
    if (!session) return std::nullopt;
    return f(tx, *session);
  });
  if (!answer) return sendUnauthorized(res, "Jeton d'accès invalide, expiré ou révoqué.");
  res.set_header("Cache-Control", "no-store");
  sendJson(res, 200, *answer);
}

Json profile(Tx& tx, const Session& s) {
  // A missing company record becomes an empty object, so the profile still goes out with null for
  // the company's name, handle and currency.
  auto company = tx.get(s.companyId, "companies", s.companyId).value_or(Json::object());
  // id keeps its stored JSON type while sub is always a string: a user with id 12 gets "id": 12
  // and "sub": "12".
  const auto id = s.user.value("id", s.token["user_id"]);
  return Json{{"id", id},
              {"sub", text(id)},
              {"name", s.user.value("name", Json())},
              {"email", s.user.value("email", s.token["email"])},
              {"phone", s.user.value("phone", Json())},
              {"company",
               {{"id", s.companyId},
                {"name", company.value("name", Json())},
                {"handle", company.value("handle", Json())},
                {"currency_code", company.value("currency_code", Json())}}},
              {"permissions", s.user.value("permissions", Json::array())}};
}

}  // namespace

// Sign-in runs through three routes: /oauth/connect stores a pending request, the decision route
// trades it for a code, and the token route trades the code for an access token, which the last
// two bearer routes need. The handlers hold ctx by reference, so it must live as long as the
// server handles requests.
void registerOauth(httplib::Server& http, Context& ctx) {
  http.Get("/oauth/connect", [&ctx](const httplib::Request& req, httplib::Response& res) {
    AuthRequest ar;
    if (auto problem = checkAuthRequest(req, ctx.options, ar)) return sendProblemPage(res, 400, *problem);
    auto answer = ctx.store.transact([&](Tx& tx) {
      Answer a;
      if (ctx.options.autoApprove) {
        // Automatic approval skips the page and the pending record and redirects with a code at
        // once. An empty e-mail selects the demo manager.
        const std::string email = ctx.options.autoApprove->empty() ? kDemoManagerEmail : *ctx.options.autoApprove;
        auto account = accountByEmail(tx, email);
        if (!account) {
          // 500 and not 400, since the request is valid and the simulator's own option names an
          // unknown account.
          a.status = 500;
          a.problem = "Le compte « " + email + " » choisi pour l'approbation automatique n'existe pas.";
        } else {
          a.location = withQuery(ar.redirectUri, {{"code", issueCode(tx, ar, *account)}, {"state", ar.state}});
        }
        return a;
      }
      // Abandoned sign-in pages leave records behind; the expired ones are cleared whenever a new
      // page is opened.
      purgeExpired(tx, kPending);
      const std::string id = randomToken(24);
      tx.setKv(kPending, id, pendingRecord(ar));
      a.title = "Connexion";
      a.content = signInPage(id, accountGroups(tx), "");
      return a;
    });
    send(res, answer);
  });

  // The redirect comes from the stored request, never from the form.
  http.Post(kDecisionPath, [&ctx](const httplib::Request& req, httplib::Response& res) {
    const Form form = parseForm(req.body);
    const std::string id = field(form, "request").value_or("");
    const std::string decision = field(form, "decision").value_or("");
    auto answer = ctx.store.transact([&](Tx& tx) {
      Answer a;
      auto pending = id.empty() ? std::nullopt : tx.kv(kPending, id);
      // Unknown, already answered and expired requests get the same message. An expired record is
      // also removed here, without waiting for the next purge.
      if (!pending || (*pending)["expires_at"].get<std::int64_t>() <= nowS()) {
        if (pending) tx.eraseKv(kPending, id);
        a.status = 400;
        a.problem = "Cette demande de connexion a expiré ou a déjà été traitée.";
        return a;
      }
      const AuthRequest ar = fromPending(*pending);
      // Handled before the account is looked at, because a refusal needs none. The app learns of
      // it through the redirect, with its own state.
      if (decision == "deny") {
        tx.eraseKv(kPending, id);
        a.location = withQuery(ar.redirectUri, {{"error", "access_denied"},
                                                {"error_description", "L'utilisateur a refusé l'accès."},
                                                {"state", ar.state}});
        return a;
      }
      std::optional<Account> account;
      if (decision == "approve")
        if (auto email = field(form, "email")) account = accountByEmail(tx, *email);
      // Reached with no account chosen, an unknown e-mail or an unknown decision. The pending
      // record is kept and the form comes back with the same id, so the user can try again until
      // it expires.
      if (!account) {
        a.status = 400;
        a.title = "Connexion";
        a.content = signInPage(id, accountGroups(tx),
                               decision == "approve" ? "Choisissez un compte pour continuer."
                                                     : "Choisissez « Autoriser » ou « Refuser ».");
        return a;
      }
      // Removed in the same transaction that issues the code, so posting the form twice gives one
      // code and then the "already handled" page.
      tx.eraseKv(kPending, id);
      a.location = withQuery(ar.redirectUri, {{"code", issueCode(tx, ar, *account)}, {"state", ar.state}});
      return a;
    });
    send(res, answer);
  });

  http.Post("/oauth/connect/token", [&ctx](const httplib::Request& req, httplib::Response& res) {
    // rfind with position 0 is a prefix test, which also accepts a suffix such as ";
    // charset=utf-8".
    if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0)
      return sendTokenError(res, "invalid_request", "Corps attendu au format application/x-www-form-urlencoded.");
    const Form form = parseForm(req.body);
    for (const char* key : {"grant_type", "client_id", "code", "redirect_uri", "code_verifier"})
      if (form.count(key) > 1)
        return sendTokenError(res, "invalid_request", std::string("Le paramètre « ") + key + " » est répété.");
    const auto grant = field(form, "grant_type");
    if (!grant) return sendTokenError(res, "invalid_request", "Paramètre grant_type manquant.");
    if (*grant != "authorization_code")
      return sendTokenError(res, "unsupported_grant_type",
                            "Type d'autorisation non pris en charge : « " + *grant + " ».");
    const auto client = field(form, "client_id");
    if (!client) return sendTokenError(res, "invalid_request", "Paramètre client_id manquant.");
    if (!registered(ctx.options, *client))
      return sendTokenError(res, "invalid_client", "Application inconnue (client_id « " + *client + " »).");
    // exchangeCode dereferences these fields without a check, so this loop must run before it.
    for (const char* key : {"code", "redirect_uri", "code_verifier"})
      if (!field(form, key))
        return sendTokenError(res, "invalid_request", std::string("Paramètre ") + key + " manquant.");
    // Checked before the transaction, as are the other format errors: a malformed request is
    // turned away without spending the code.
    if (!isVerifier(*field(form, "code_verifier")))
      return sendTokenError(res, "invalid_request",
                            "code_verifier invalide : 43 à 128 caractères parmi A-Z a-z 0-9 - . _ ~ attendus.");
    auto outcome = ctx.store.transact([&](Tx& tx) { return exchangeCode(tx, ctx, form); });
    if (!outcome.error.empty()) return sendTokenError(res, outcome.error, outcome.description);
    res.set_header("Cache-Control", "no-store");
    res.set_header("Pragma", "no-cache");
    sendJson(res, 200, outcome.answer);
  });

  http.Get("/oauth/connect/me", [&ctx](const httplib::Request& req, httplib::Response& res) {
    withSession(ctx, req, res, [](Tx& tx, const Session& s) { return profile(tx, s); });
  });

  http.Post("/oauth/connect/embed-token", [&ctx](const httplib::Request& req, httplib::Response& res) {
    withSession(ctx, req, res, [&ctx](Tx& tx, const Session& s) {
      // The owner comes from the access token's record and not from the user just found, so both
      // tokens name the same user_id and e-mail. The lifetime is separate and starts now.
      auto token = issueToken(tx, "embed", s.token["user_id"].get<std::string>(), s.companyId,
                              s.token["email"].get<std::string>(), ctx.options.embedTokenTtl);
      return Json{{"access_token", token["token"]},
                  {"token_type", "Bearer"},
                  {"company_id", s.companyId},
                  {"expires_in", ctx.options.embedTokenTtl}};
    });
  });

  // {"code"} or {"token"}: ends its life now, so that expiry can be tested without waiting.
  http.Post("/__control/oauth/expire", [&ctx](const httplib::Request& req, httplib::Response& res) {
    // The "/__control/" prefix counts: the pre-routing handler in main lets such paths through
    // before its network and fault checks, so this route still answers while the simulated network
    // is down.
    if (!controlAllowed(req, res, ctx)) return;
    // With exceptions turned off, malformed JSON gives a discarded value that is not an object,
    // and the request ends in the 400 below.
    auto body = Json::parse(req.body, nullptr, false);
    // On a mutable object, operator[] adds a missing key as null, so is_string() is simply false.
    // If both keys are sent, code wins.
    const bool isCode = body.is_object() && body["code"].is_string();
    if (!isCode && !(body.is_object() && body["token"].is_string()))
      return sendMessage(res, 400, "code or token is required");
    const char* ns = isCode ? kCodes : "tokens";
    const auto key = body[isCode ? "code" : "token"].get<std::string>();
    bool found = ctx.store.transact([&](Tx& tx) {
      auto record = tx.kv(ns, key);
      if (!record) return false;
      (*record)["expires_at"] = nowS() - 1;
      // The record is changed and not erased, so the next use fails as expired and not as unknown.
      // One second in the past satisfies the <= test immediately.
      tx.setKv(ns, key, *record);
      return true;
    });
    if (!found) return sendMessage(res, 404, "unknown code or token");
    sendJson(res, 200, Json{{"ok", true}});
  });

  // The stored record of a token (kind, owner, expires_at, revoked).
  http.Get("/__control/oauth/token", [&ctx](const httplib::Request& req, httplib::Response& res) {
    if (!controlAllowed(req, res, ctx)) return;
    auto record = ctx.store.transact([&](Tx& tx) { return tx.kv("tokens", req.get_param_value("token")); });
    if (!record) return sendMessage(res, 404, "unknown token");
    sendJson(res, 200, *record);
  });
}

}  // namespace vorena::sim
