#pragma once
// The address the browser is sent to, and reading the query of the address it comes back on.
// Pure functions; safe from any thread.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/result.hpp"

namespace vorena::auth {

struct AuthorizeRequest {
  std::string appUrl;
  std::string clientId;
  std::string redirectUri;
  std::string scope;
  std::string state;
  std::string codeChallenge;
};

// appUrl (trailing "/" removed) + "/oauth/connect" with the seven query pairs in order.
// Error: "Invalid app URL: " + the parser's message.
Result<std::string> buildAuthorizeUrl(const AuthorizeRequest& request);

// Decoded query pairs, in order, of "http://localhost" + target (as a form decoder reads
// them: "+" is a space, malformed escapes kept literally, invalid UTF-8 replaced).
// Error: the URL parser's message.
Result<std::vector<std::pair<std::string, std::string>>> callbackQuery(std::string_view target);

struct CallbackParams {
  std::optional<std::string> state;
  std::optional<std::string> error;
  std::optional<std::string> code;
};

// Last value of each of state, error and code; other keys ignored.
CallbackParams pickCallbackParams(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace vorena::auth
