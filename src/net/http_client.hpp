#pragma once
// A blocking HTTP client over libcurl: one fresh handle per request, so requests on different
// worker threads share nothing. Call from worker threads only (never the main thread).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "base/text.hpp"

namespace vorena::net {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  Headers headers;
  std::string body;            // sent for POST
  long timeoutSeconds = 30;    // whole exchange
  long connectTimeoutSeconds = 10;
  bool followRedirects = false;
  std::string userAgent;       // empty: libcurl sends none
  std::string caFile;          // certificates trusted instead of the system's (a test authority); empty: the system's
  // Largest body taken, in bytes; 0: no limit. A longer declared length fails before the body is
  // read; a body without one (chunked, or ended by the close) fails as soon as it passes the limit.
  std::uint64_t maxBodyBytes = 0;
};

struct HttpResponse {
  long status = 0;
  std::string body;
  std::string contentType;  // as sent, parameters included
};

// The response whatever its status; an error (in French, see transferFailureText) only when no HTTP answer
// came back: unreachable (Unavailable), timed out (Timeout), a malformed address
// (InvalidArgument), anything else (Failed); or when the body passes maxBodyBytes
// (Forbidden, nothing of the body kept).
Result<HttpResponse> send(const HttpRequest& request);

// The code of a failed transfer's libcurl code (CURLcode), as send() gives it.
ErrorCode transferFailureCode(int curlCode);

// The text of a failed transfer: the French text of what a till meets (no answer, refused,
// unknown host, the system error `osErrno` of the connection when there is one), libcurl's own
// `curlText` for the rest. Pure.
std::string transferFailureText(int curlCode, long osErrno, const std::string& curlText);

}  // namespace vorena::net
