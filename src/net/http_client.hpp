#pragma once
// A blocking HTTP client over libcurl: one fresh handle per request, so requests on different
// worker threads share nothing. Call from worker threads only (never the main thread).
#include <string>
#include <utility>
#include <vector>

#include "bridge/result.hpp"
#include "net/url_text.hpp"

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
};

struct HttpResponse {
  long status = 0;
  std::string body;
  std::string contentType;  // as sent, parameters included
};

// The response whatever its status; an error (libcurl's own text) only when no HTTP answer
// came back: refused, unreachable, timed out, malformed.
Result<HttpResponse> send(const HttpRequest& request);

}  // namespace vorena::net
