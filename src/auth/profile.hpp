#pragma once
// The signed-in user's profile from the platform API.
#include <string>

#include "bridge/args.hpp"
#include "base/result.hpp"
#include "net/http_client.hpp"

namespace vorena::auth {

// JSON text parsed; the failure is the parser's message without the text it stopped at,
// which may be part of a token.
Result<bridge::Json> parseJsonBody(const std::string& body);

// The text of an Unauthorized failure: the platform no longer accepts the token.
inline constexpr const char* kUnauthorized = "unauthorized";

// `apiUrl` with every trailing "/" removed.
std::string trimTrailingSlashes(std::string url);

// A request to the platform API (`apiUrl` + `path`) carrying the session's token, answered in JSON.
net::HttpRequest signedApiRequest(const std::string& method, const std::string& apiUrl, const std::string& path,
                                  const std::string& accessToken);

// The body of GET <apiUrl>/oauth/connect/me as JSON, or a French failure text.
// Call from a worker thread.
Result<bridge::Json> fetchProfile(const std::string& apiUrl, const std::string& accessToken);

}  // namespace vorena::auth
