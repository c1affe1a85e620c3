/*
 * Turns the command line into options and provides the helpers that request handlers share: a
 * queue of injected faults, short HTTP answers and token records. A token is issued into the
 * store's "tokens" table under its own text, looked up there on later requests, and refused once
 * it is revoked or expired. Token and account functions work inside the caller's transaction,
 * while the fault queue has its own mutex because requests may use it at the same time.
 */
#include "sim/context.hpp"

#include <openssl/rand.h>

#include <algorithm>

#include <cstdlib>

namespace vorena::sim {

// Stops at the first bad argument, with `error` set and nothing returned. Options that are not
// given keep the defaults of the struct.
std::optional<Options> parseOptions(int argc, char** argv, std::string& error) {
  Options o;
  // Accepts both "--port=3110" and "--port 3110". In the second form it moves the caller's index
  // forward, so the loop does not then read the value as an argument.
  auto value = [&](int& i, const std::string& name) -> std::optional<std::string> {
    std::string arg = argv[i];
    if (auto eq = arg.find('='); eq != std::string::npos) return arg.substr(eq + 1);
    if (i + 1 >= argc) {
      error = name + " needs a value";
      return std::nullopt;
    }
    return std::string(argv[++i]);
  };
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string name = arg.substr(0, arg.find('='));
    if (name == "--port") {
      auto v = value(i, name);
      if (!v) return std::nullopt;
      o.port = std::atoi(v->c_str());
      if (o.port < 0 || o.port > 65535) {
        error = "--port must be 0..65535";
        return std::nullopt;
      }
    } else if (name == "--https-port") {
      auto v = value(i, name);
      if (!v) return std::nullopt;
      o.httpsPort = std::atoi(v->c_str());
      // The default of -1 is outside this range, so it can only mean that the option was not
      // given.
      if (o.httpsPort < 0 || o.httpsPort > 65535) {
        error = "--https-port must be 0..65535";
        return std::nullopt;
      }
    } else if (name == "--state") {
      auto v = value(i, name);
      if (!v) return std::nullopt;
      o.state = *v;
    } else if (name == "--reset") {
      o.reset = true;
    } else if (name == "--auto-approve") {
      // The e-mail is taken only after an equals sign. In "--auto-approve x" the option gets the
      // empty string, and x is then rejected as unknown.
      o.autoApprove = arg.find('=') == std::string::npos ? "" : arg.substr(arg.find('=') + 1);
    } else if (name == "--control") {
      o.control = true;
    } else if (name == "--generate") {
      auto v = value(i, name);
      if (!v) return std::nullopt;
      o.generate = *v;
    } else if (name == "--server-ids") {
      o.serverIds = true;
    } else if (name == "--embed-token-ttl") {
      auto v = value(i, name);
      if (!v) return std::nullopt;
      o.embedTokenTtl = std::atoi(v->c_str());
    } else if (name == "--client") {
      auto v = value(i, name);
      if (!v) return std::nullopt;
      // Adds to the list, so the default client id stays accepted.
      o.clients.push_back(*v);
    } else if (name == "--approval-threshold") {
      auto v = value(i, name);
      if (!v) return std::nullopt;
      o.approvalThreshold = std::atof(v->c_str());
    } else {
      error = "unknown argument " + arg;
      return std::nullopt;
    }
  }
  return o;
}

void Faults::add(Fault f) {
  std::lock_guard lock(mutex_);
  faults_.push_back(std::move(f));
}

void Faults::clear() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

// Faults are tried in the order they were added. A fault added with remaining = 2 serves two
// matching requests and is erased on the second.
std::optional<Fault> Faults::take(const std::string& method, const std::string& path,
                                  const std::vector<std::string>& kinds) {
  std::lock_guard lock(mutex_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    // A prefix test: "/oauth" also matches "/oauth/token", and an empty path matches every
    // request.
    if (path.rfind(it->path, 0) != 0) continue;
    if (!it->method.empty() && it->method != method) continue;
    if (std::find(kinds.begin(), kinds.end(), it->kind) == kinds.end()) continue;
    // Copied first, because erasing the element invalidates the iterator.
    Fault f = *it;
    if (--it->remaining <= 0) faults_.erase(it);
    return f;
  }
  return std::nullopt;
}

void sendJson(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void dropConnection(httplib::Response& res) {
  // A provider that gives up at once.
  res.set_content_provider(1024, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; });
}

void sendMessage(httplib::Response& res, int status, const std::string& message) {
  sendJson(res, status, Json{{"message", message}});
}

std::optional<std::string> bearerToken(const httplib::Request& req) {
  const std::string& h = req.get_header_value("Authorization");
  const std::string prefix = "Bearer ";
  // The prefix is matched with its exact case. A missing header, or one with nothing after the
  // prefix, gives no token, so callers never receive an empty one.
  if (h.size() <= prefix.size() || h.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  return h.substr(prefix.size());
}

bool fromLoopback(const httplib::Request& req) {
  // The third form is how an IPv4 loopback caller appears on an IPv6 socket.
  return req.remote_addr == "127.0.0.1" || req.remote_addr == "::1" || req.remote_addr == "::ffff:127.0.0.1";
}

std::string randomToken(int bytes) {
  std::vector<unsigned char> raw(static_cast<std::size_t>(bytes));
  RAND_bytes(raw.data(), bytes);
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // Keeps the low six bits, one character per byte: 200 & 63 is 8, which gives "I". As 256 is a
  // multiple of 64, no character is favoured.
  for (unsigned char c : raw) out.push_back(alphabet[c & 63]);
  return out;
}

Json issueToken(Tx& tx, const std::string& kind, const std::string& userId, const std::string& companyId,
                const std::string& email, int ttlSeconds) {
  // Any kind other than "embed" gets the "acc_" prefix. The expiry is in seconds, hence the
  // division of the millisecond clock.
  Json record = {{"token", (kind == "embed" ? "emb_" : "acc_") + randomToken(32)},
                 {"kind", kind},
                 {"user_id", userId},
                 {"company_id", companyId},
                 {"email", email},
                 {"expires_at", nowMs() / 1000 + ttlSeconds},
                 {"revoked", false}};
  tx.setKv("tokens", record["token"].get<std::string>(), record);
  return record;
}

std::optional<Json> liveToken(Tx& tx, const std::string& kind, const std::string& token) {
  auto record = tx.kv("tokens", token);
  if (!record || (*record)["kind"] != kind || (*record)["revoked"].get<bool>()) return std::nullopt;
  // The expiry second itself is already too late: a token issued at second 1000 for 60 seconds
  // works through 1059.
  if ((*record)["expires_at"].get<std::int64_t>() <= nowMs() / 1000) return std::nullopt;
  return record;
}

int revokeTokensOf(Tx& tx, const std::string& userId) {
  int n = 0;
  for (auto& [key, record] : tx.kvList("tokens")) {
    // Tokens already revoked are skipped, so the count covers only those this call stopped.
    if (record["user_id"] != userId || record["revoked"].get<bool>()) continue;
    record["revoked"] = true;
    tx.setKv("tokens", key, record);
    ++n;
  }
  return n;
}

// Searches the users of all companies and returns the first exact match; the company comes from
// the row, not from the user's data.
std::optional<Account> accountByEmail(Tx& tx, const std::string& email) {
  for (auto& r : tx.listAll("users"))
    if (r.data.value("email", "") == email) return Account{r.company, r.data};
  return std::nullopt;
}

}  // namespace vorena::sim
