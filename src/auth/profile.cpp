/*
 * Asks the platform for the user's profile with a bearer token and reads the JSON answer. The URL
 * joining, the signed request and the JSON parsing are separate functions, which the token and
 * session code use too. Failures come back as Error values, parse errors included.
 */
#include "auth/profile.hpp"

#include "net/http_client.hpp"

namespace vorena::auth {

std::string trimTrailingSlashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

Result<bridge::Json> parseJsonBody(const std::string& body) {
  try {
    return bridge::Json::parse(body);
  } catch (const bridge::Json::parse_error& e) {
    // For "[json.exception.parse_error.101] parse error at …; last read: '…'" the first cut
    // removes everything through "] " and the second everything from "; last read:" on.
    std::string message = e.what();
    if (message.rfind("[json.exception.", 0) == 0)
      if (auto end = message.find("] "); end != std::string::npos) message.erase(0, end + 2);
    if (auto echo = message.find("; last read:"); echo != std::string::npos) message.erase(echo);
    return Error{ErrorCode::Failed, message};
  }
}

net::HttpRequest signedApiRequest(const std::string& method, const std::string& apiUrl, const std::string& path,
                                  const std::string& accessToken) {
  net::HttpRequest request;
  request.method = method;
  request.url = trimTrailingSlashes(apiUrl) + path;
  request.headers = {{"Authorization", "Bearer " + accessToken}, {"Accept", "application/json"}};
  request.timeoutSeconds = 30;
  return request;
}

Result<bridge::Json> fetchProfile(const std::string& apiUrl, const std::string& accessToken) {
  auto response = net::send(signedApiRequest("GET", apiUrl, "/oauth/connect/me", accessToken));
  // No HTTP answer at all: the transport's own code is kept, so callers can tell it from a
  // refusal.
  if (!response) return Error{response.code(), "Profil indisponible: " + response.error()};
  const long status = response.value().status;
  // Has its own code because restoreSession deletes the stored session on this one and keeps it on
  // the others.
  if (status == 401) return Error{ErrorCode::Unauthorized, kUnauthorized};
  if (status < 200 || status > 299) return Error{ErrorCode::Failed, "Profil indisponible: HTTP " + std::to_string(status)};
  auto profile = parseJsonBody(response.value().body);
  if (!profile) return Error{ErrorCode::Failed, "Profil illisible: " + profile.error()};
  return profile;
}

}  // namespace vorena::auth
