#pragma once
// What every module of the simulator shares: options, state, faults, token helpers and the
// small HTTP conventions (JSON answers, bearer tokens, CORS).
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "sim/store.hpp"

namespace vorena::sim {

inline constexpr const char* kDevClientId = "0f8c7a3e-4b1d-4e8a-9d6b-2c5f1a7e9b30";
inline constexpr const char* kRedirectUri = "http://localhost:8462/callback";

// The seeded demo: the sign-in page offers its users; --auto-approve alone signs in the manager.
inline constexpr const char* kDemoCompanyId = "cmp_akwa";          // "Boutique Akwa", XAF
inline constexpr const char* kDemoManagerEmail = "gerant@akwa.demo"; // every permission
inline constexpr const char* kDemoCashierEmail = "caisse@akwa.demo"; // limited permissions
inline constexpr const char* kSecondCompanyId = "cmp_centre";      // for the company-switch case
inline constexpr const char* kSecondManagerEmail = "gerant@centre.demo";

struct Options {
  int port = 3110;
  int httpsPort = -1;                     // update server; -1: port + 1 (any free port when port is 0)
  std::filesystem::path state;            // default: <data>/vorena-platform-sim/state.db
  bool reset = false;
  std::optional<std::string> autoApprove; // e-mail; "" = the demo company's manager
  bool control = false;
  std::optional<std::string> generate;    // "products=N,variants=M,customers=K,orders=J"
  bool serverIds = false;                 // apply answers with server-made ids and references
  int embedTokenTtl = 3 * 3600;           // seconds
  int accessTokenTtl = 30 * 24 * 3600;    // seconds
  std::vector<std::string> clients = {kDevClientId};
  double approvalThreshold = 5000;        // cash difference above which a close needs approval
};

// Parses the command line; the error names the bad argument.
std::optional<Options> parseOptions(int argc, char** argv, std::string& error);

// Faults injected through the control endpoint, consumed by the requests they match.
struct Fault {
  std::string path;        // request path prefix
  std::string method;      // empty = any
  int remaining = 1;
  std::string kind;        // "status", "delay", "drop", "partial", "lost", "reject", "more", "script", "attachment"
  int status = 500;
  Json body;               // for "status"
  int delayMs = 0;
  int count = 0;           // for "partial" and "lost": how many operations get an answer
  std::string text;        // for "reject": the rejection text; "script": the script; "attachment": the file
};

class Faults {
 public:
  void add(Fault f);
  void clear();
  // The first fault matching the request with one of `kinds`, consumed once.
  std::optional<Fault> take(const std::string& method, const std::string& path, const std::vector<std::string>& kinds);

 private:
  std::mutex mutex_;
  std::vector<Fault> faults_;
};

struct Context {
  Options options;
  Store& store;
  Faults faults;
  std::string baseUrl;  // "http://localhost:PORT"
  // A platform that renames records must map the device's ids still queued in later payloads (a
  // payment naming its order's local id); off, it shows what the till sees without that.
  std::atomic<bool> translateIds{true};
  // Down, every request but the control endpoint's is dropped unanswered: a cut network.
  std::atomic<bool> networkUp{true};
};

// ---- HTTP conventions -------------------------------------------------------------------
void sendJson(httplib::Response& res, int status, const Json& body);
// {"message": text} with the status (the admin API's error form).
void sendMessage(httplib::Response& res, int status, const std::string& message);
// Closes the connection without an answer, as a server that went away would.
void dropConnection(httplib::Response& res);
std::optional<std::string> bearerToken(const httplib::Request& req);
bool fromLoopback(const httplib::Request& req);
using text::htmlEscape;

// ---- tokens -----------------------------------------------------------------------------
// Token records: {"token", "kind", "user_id", "company_id", "email", "expires_at" (unix s), "revoked"}.
Json issueToken(Tx& tx, const std::string& kind, const std::string& userId, const std::string& companyId,
                const std::string& email, int ttlSeconds);
// The record of a live token of `kind` ("access" or "embed"), or nothing (unknown, revoked, expired).
std::optional<Json> liveToken(Tx& tx, const std::string& kind, const std::string& token);
// Revokes every token of a user (all kinds); returns how many.
int revokeTokensOf(Tx& tx, const std::string& userId);
std::string randomToken(int bytes = 24);

// The platform account signing in: its company and user snapshot, found by e-mail.
struct Account {
  std::string companyId;
  Json user;
};
std::optional<Account> accountByEmail(Tx& tx, const std::string& email);

// ---- modules ------------------------------------------------------------------------------
void registerOauth(httplib::Server& http, Context& ctx);   // sign-in, token, me, embed-token
void registerPages(httplib::Server& http, Context& ctx);   // embedded pages, product images
void registerSync(httplib::Server& http, Context& ctx);    // /oauth/connect/sync/changes, /apply
void registerAdmin(httplib::Server& http, Context& ctx);   // /2023-11/admin/...
void registerControl(httplib::Server& http, Context& ctx); // /__control/... (loopback, --control)
// The update server (HTTPS): /desktop/latest.json and the archives; offered through /__control/release.
void registerReleases(httplib::Server& https, Context& ctx);
void registerReleaseControl(httplib::Server& http, Context& ctx);
// The update server's certificate and key, made on the first start beside the state file.
struct TlsFiles {
  std::filesystem::path certificate, key;
};
TlsFiles ensureTlsFiles(const std::filesystem::path& folder);

// Seeds the demo companies (and the generated one when asked) into an empty store.
void seedDemo(Store& store, const Options& options);
// "products=N,variants=M,customers=K,orders=J" → a deterministic large company.
void generateCompany(Store& store, const std::string& spec);

}  // namespace vorena::sim

namespace vorena::sim {
// Control routes answer only with --control and only to loopback callers; otherwise 404.
bool controlAllowed(const httplib::Request& req, httplib::Response& res, const Context& ctx);
}  // namespace vorena::sim
