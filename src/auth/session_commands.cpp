#include "auth/session_commands.hpp"

#include "auth/profile.hpp"
#include "auth/session.hpp"
#include "net/http_client.hpp"

namespace vorena::auth {

using bridge::Json;
using bridge::Outcome;

Outcome restoreSession(platform::Keychain& keychain, const std::string& apiUrl, net::OutageLog* outage) {
  SessionStore store(keychain);
  auto loaded = store.load();
  if (!loaded) return loaded.failure();
  if (!loaded.value()) return Json();
  StoredSession session = std::move(*loaded.value());

  auto profile = fetchProfile(apiUrl, session.accessToken);
  if (outage) outage->record(trimTrailingSlashes(apiUrl), profile ? nullptr : &profile.failure());
  if (profile) {
    session.user = profile.value();
    store.save(session);  // a failed refresh of the stored copy does not spoil the answer
    return profile.value();
  }
  if (profile.code() == ErrorCode::Unauthorized) {
    if (Status cleared = store.clear(); !cleared) return cleared.failure();
    return Json();
  }
  return session.user;
}

Outcome accessToken(platform::Keychain& keychain) {
  // The store is a temporary, but the loaded result owns its data and outlives it.
  auto loaded = SessionStore(keychain).load();
  if (!loaded) return loaded.failure();
  if (!loaded.value()) return Json();
  return Json(loaded.value()->accessToken);
}

Outcome logout(platform::Keychain& keychain) {
  if (Status cleared = SessionStore(keychain).clear(); !cleared) return cleared.failure();
  return Json();
}

Outcome embedToken(platform::Keychain& keychain, const std::string& apiUrl, net::OutageLog* outage) {
  auto loaded = SessionStore(keychain).load();
  if (!loaded) return loaded.failure();
  if (!loaded.value()) return Error{ErrorCode::NotFound, "Session introuvable — reconnectez-vous."};

  auto response = net::send(signedApiRequest("POST", apiUrl, "/oauth/connect/embed-token", loaded.value()->accessToken));
  if (outage) outage->record(trimTrailingSlashes(apiUrl), response ? nullptr : &response.failure());
  if (!response) return Error{response.code(), "Échange du token embarqué impossible: " + response.error()};
  const long status = response.value().status;
  // The session stays: only the profile request during restore may end it.
  if (status == 401) return Error{ErrorCode::Unauthorized, kUnauthorized};
  if (status < 200 || status > 299) return Error{ErrorCode::Failed, "Échange du token embarqué refusé: HTTP " + std::to_string(status)};
  auto parsed = parseJsonBody(response.value().body);
  if (!parsed) return Error{ErrorCode::Failed, "Réponse du token embarqué illisible: " + parsed.error()};
  const Json& body = parsed.value();
  auto token = body.find("access_token");
  if (token == body.end() || !token->is_string()) return Error{ErrorCode::Failed, "access_token absent de la réponse"};
  auto company = body.find("company_id");
  if (company == body.end() || !company->is_string()) return Error{ErrorCode::Failed, "company_id absent de la réponse"};
  return Json{{"accessToken", *token}, {"companyId", *company}};
}

}  // namespace vorena::auth
