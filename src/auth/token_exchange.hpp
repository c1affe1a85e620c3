#pragma once
// Exchanging the authorization code for an access token at the platform's API. `exchangeCode`
// blocks on the network (worker threads only); `readTokenResponse` is pure.
#include <cstdint>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace vorena::auth {

struct TokenSet {
  std::string accessToken;
  std::string tokenType;                 // "Bearer" when the server gave none
  std::optional<std::string> scope;
  std::optional<std::uint64_t> expiresAt;  // seconds since the epoch
};

struct TokenRequest {
  std::string apiUrl;
  std::string clientId;
  std::string code;
  std::string redirectUri;
  std::string codeVerifier;
};

// POST apiUrl (trailing "/" removed) + "/oauth/connect/token". `nowSeconds` is the wall-clock
// time of the exchange. The texts are the ones the user is shown.
Result<TokenSet> exchangeCode(const TokenRequest& request, std::uint64_t nowSeconds);

// Reading an answer of the token endpoint: the body as JSON first, then the status.
Result<TokenSet> readTokenResponse(long status, const std::string& body, std::uint64_t nowSeconds);

}  // namespace vorena::auth
