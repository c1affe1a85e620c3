#pragma once
// The address the browser is sent to, and reading the query of the address it comes back on.
// Pure functions; safe from any thread.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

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

// What a request to the callback means for the attempt whose state is `expectedState`.
struct CallbackVerdict {
  enum class Kind {
    Foreign,  // unreadable, or without this attempt's state: not its answer, the wait goes on
    Refused,  // this attempt's state with an `error`: `value` is that error
    NoCode,   // this attempt's state, no error and no code
    Code,     // this attempt's state and a code (maybe empty): `value` is the code
  };
  Kind kind = Kind::Foreign;
  std::string value;
};

// The last `state` must equal `expectedState` byte for byte (compared in constant time) before
// `error` or `code` are looked at.
CallbackVerdict judgeCallback(std::string_view target, std::string_view expectedState);

}  // namespace vorena::auth
