/*
 * Trades the authorization code for an access token and turns the platform's answer into a
 * TokenSet. exchangeCode sends the form and hands any HTTP answer, refusals included, to
 * readTokenResponse, which does no I/O. Only the access token is required; the other fields fall
 * back to a default or stay empty. The relative lifetime is turned into an absolute time from the
 * clock value the caller passes in.
 */
#include "auth/token_exchange.hpp"

#include <limits>

#include "auth/profile.hpp"
#include "bridge/args.hpp"
#include "net/http_client.hpp"

namespace vorena::auth {

Result<TokenSet> readTokenResponse(long status, const std::string& body, std::uint64_t nowSeconds) {
  // Parsed before the status is looked at, so an HTML error page with status 502 is reported as an
  // invalid answer, not as a refusal.
  auto parsed = parseJsonBody(body);
  if (!parsed) return Error{ErrorCode::Failed, "Réponse du token invalide: " + parsed.error()};
  const bridge::Json& json = parsed.value();
  if (status < 200 || status > 299) {
    // A 4xx refuses this code (expired, already used); a 5xx is the platform's own fault.
    const ErrorCode code = status >= 400 && status < 500 ? ErrorCode::Forbidden : ErrorCode::Failed;
    if (json.is_object()) {
      // The description wins over the short "error" code; one that is not text gives the fixed
      // message.
      if (auto it = json.find("error_description"); it != json.end())
        return Error{code, it->is_string() ? it->get<std::string>() : "échange du token refusé"};
      if (auto it = json.find("error"); it != json.end() && it->is_string()) return Error{code, it->get<std::string>()};
    }
    return Error{code, "échange du token refusé"};
  }
  // Returns a pointer into the parsed body, valid as long as that lives, or null when the key is
  // absent or the body is no object.
  auto field = [&json](const char* key) -> const bridge::Json* {
    if (!json.is_object()) return nullptr;
    auto it = json.find(key);
    return it == json.end() ? nullptr : &*it;
  };
  const bridge::Json* access = field("access_token");
  if (!access || !access->is_string()) return Error{ErrorCode::Failed, "access_token absent de la réponse"};
  TokenSet tokens;
  tokens.accessToken = access->get<std::string>();
  const bridge::Json* type = field("token_type");
  tokens.tokenType = type && type->is_string() ? type->get<std::string>() : "Bearer";
  if (const bridge::Json* scope = field("scope"); scope && scope->is_string()) tokens.scope = scope->get<std::string>();
  if (const bridge::Json* expires = field("expires_in"); expires && expires->is_number_integer()) {
    // The unsigned test comes first: a value above the signed maximum would turn negative in the
    // int64 conversion and be dropped.
    bool nonNegative = expires->is_number_unsigned() || expires->get<std::int64_t>() >= 0;
    if (nonNegative) {
      auto seconds = expires->get<std::uint64_t>();
      auto room = std::numeric_limits<std::uint64_t>::max() - nowSeconds;
      // At nowSeconds 1000 a lifetime of 3600 gives 4600. A sum past the 64-bit range stays at the
      // maximum instead of wrapping to a time long gone.
      tokens.expiresAt = seconds > room ? std::numeric_limits<std::uint64_t>::max() : nowSeconds + seconds;
    }
  }
  return tokens;
}

Result<TokenSet> exchangeCode(const TokenRequest& r, std::uint64_t nowSeconds) {
  net::HttpRequest request;
  request.method = "POST";
  request.url = trimTrailingSlashes(r.apiUrl) + "/oauth/connect/token";
  request.headers = {{"Accept", "application/json"}, {"Content-Type", "application/x-www-form-urlencoded"}};
  // The platform hashes code_verifier and compares it with the challenge sent at the start. OAuth
  // also requires redirect_uri to match the one in the authorization request.
  request.body = text::formEncode({{"grant_type", "authorization_code"},
                                  {"client_id", r.clientId},
                                  {"code", r.code},
                                  {"redirect_uri", r.redirectUri},
                                  {"code_verifier", r.codeVerifier}});
  request.timeoutSeconds = 30;
  request.connectTimeoutSeconds = 30;  // one overall limit, no shorter one for connecting
  auto answer = net::send(request);
  if (!answer) return Error{answer.code(), "Échange du token impossible: " + answer.error()};
  return readTokenResponse(answer.value().status, answer.value().body, nowSeconds);
}

}  // namespace vorena::auth
