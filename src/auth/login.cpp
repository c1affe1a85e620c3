#include "auth/login.hpp"

#include <openssl/crypto.h>

#include <optional>

#include "auth/authorize_url.hpp"
#include "auth/pkce.hpp"
#include "auth/profile.hpp"
#include "auth/session.hpp"
#include "auth/status_page.hpp"
#include "auth/token_exchange.hpp"

namespace vorena::auth {

namespace {

bool sameState(const std::optional<std::string>& received, const std::string& expected) {
  return received && received->size() == expected.size() &&
         CRYPTO_memcmp(received->data(), expected.data(), expected.size()) == 0;
}

std::uint64_t wallClockSeconds() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

}  // namespace

std::string LoginParams::problemIn(const bridge::Json& params) {
  for (const char* field : {"appUrl", "apiUrl", "clientId", "redirectUri", "scope"}) {
    auto it = params.find(field);
    if (it == params.end()) return std::string("champ `") + field + "` manquant";
    if (!it->is_string())
      return std::string("champ `") + field + "`: " + bridge::describeValue(*it) + " reçu, texte attendu";
  }
  return {};
}

LoginParams LoginParams::fromJson(const bridge::Json& p) {
  return {p.at("appUrl").get<std::string>(), p.at("apiUrl").get<std::string>(), p.at("clientId").get<std::string>(),
          p.at("redirectUri").get<std::string>(), p.at("scope").get<std::string>()};
}

Result<bridge::Json> login(const LoginParams& params, platform::BrowserOpener& browser,
                           platform::Keychain& keychain, const LoginSettings& settings) {
  const PkceSecrets secrets = generatePkce();

  auto url = buildAuthorizeUrl({params.appUrl, params.clientId, params.redirectUri, params.scope, secrets.state,
                                secrets.challenge});
  if (!url) return url.failure();

  auto opened = CallbackListener::open(settings.listener);
  if (!opened) return opened.failure();
  // Closed explicitly below and, on any other way out, by its destructor.
  std::unique_ptr<CallbackListener> listener = std::move(opened.value());

  if (Status launched = browser.open(url.value()); !launched) {
    listener->close();
    return Error{"Ouverture du navigateur impossible: " + launched.error()};
  }

  const auto deadline = std::chrono::steady_clock::now() + settings.wait;
  WaitResult waited = listener->wait(deadline);
  if (waited.kind == WaitResult::Kind::Expired) {
    listener->close();
    return Error{"La connexion a expiré. Réessayez."};
  }
  if (waited.kind == WaitResult::Kind::Failed) {
    listener->close();
    return Error{"Erreur du serveur local: " + waited.error};
  }

  auto query = callbackQuery(waited.target);
  if (!query) {
    listener->answer(500, "", "");
    listener->close();
    return Error{"Callback illisible: " + query.error()};
  }
  const CallbackParams callback = pickCallbackParams(query.value());
  const bool stateValid = sameState(callback.state, secrets.state);
  const bool pageSuccess = stateValid && !callback.error && callback.code.has_value();
  listener->answer(200, "text/html; charset=utf-8", statusPage(pageSuccess));
  listener->close();

  if (callback.error) return Error{"Autorisation refusée: " + *callback.error};
  if (!stateValid) return Error{"Réponse d'authentification invalide (state)."};
  if (!callback.code) return Error{"Code d'autorisation manquant."};

  auto tokens = exchangeCode({params.apiUrl, params.clientId, *callback.code, params.redirectUri, secrets.verifier},
                             wallClockSeconds());
  if (!tokens) return tokens.failure();

  // Without a profile the sign-in still counts; the next restore fetches it again.
  auto profile = fetchProfile(params.apiUrl, tokens.value().accessToken);
  bridge::Json user = profile ? std::move(profile.value()) : bridge::Json(nullptr);

  StoredSession session{tokens.value().accessToken, tokens.value().tokenType, tokens.value().scope,
                        tokens.value().expiresAt, user};
  if (Status saved = SessionStore(keychain).save(session); !saved) return saved.failure();
  return user;
}

}  // namespace vorena::auth
