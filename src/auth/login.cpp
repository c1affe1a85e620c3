#include "auth/login.hpp"

#include <optional>
#include <string>

#include "auth/authorize_url.hpp"
#include "auth/pkce.hpp"
#include "auth/profile.hpp"
#include "auth/session.hpp"
#include "auth/status_page.hpp"
#include "auth/token_exchange.hpp"

namespace vorena::auth {

namespace {

// Seconds since the epoch from the system clock, for the token exchange. The wait below uses the
// steady clock instead, so adjusting the system time cannot stretch or shorten it.
std::uint64_t wallClockSeconds() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

}  // namespace

// Returns the first problem in the order of the list, or an empty text when all five fields are
// present and are strings. Other fields are ignored.
std::string LoginParams::problemIn(const bridge::Json& params) {
  for (const char* field : {"appUrl", "apiUrl", "clientId", "redirectUri", "scope"}) {
    auto it = params.find(field);
    if (it == params.end()) return std::string("champ `") + field + "` manquant";
    if (!it->is_string())
      return std::string("champ `") + field + "`: " + bridge::describeValue(*it) + " reçu, texte attendu";
  }
  return {};
}

// Expects parameters that problemIn has accepted, since `at` and `get` throw otherwise. The values
// are matched to the members by position, so their order matters.
LoginParams LoginParams::fromJson(const bridge::Json& p) {
  return {p.at("appUrl").get<std::string>(), p.at("apiUrl").get<std::string>(), p.at("clientId").get<std::string>(),
          p.at("redirectUri").get<std::string>(), p.at("scope").get<std::string>()};
}

Result<bridge::Json> login(const LoginParams& params, platform::BrowserOpener& browser,
                           platform::SocketOwners& owners, platform::Keychain& keychain,
                           const LoginSettings& settings) {
  // Support reads why a sign-in failed and where; the texts never carry the code, the
  // verifier, the state or a token.
  auto failed = [&settings](const char* step, const Error& e) -> Error {
    if (settings.log) settings.log->warn("connexion: {} [{}]: {}", step, codeName(e.code), e.text);
    return e;
  };
  std::optional<LoginCancel::Attempt> attempt;
  if (settings.cancel) attempt.emplace(*settings.cancel);
  auto cancelled = [&] { return attempt && attempt->cancelled(); };

  const PkceSecrets secrets = generatePkce();

  auto url = buildAuthorizeUrl({params.appUrl, params.clientId, params.redirectUri, params.scope, secrets.state,
                                secrets.challenge});
  if (!url) return failed("adresse d'autorisation", url.failure());

  auto opened = CallbackListener::open(owners, settings.listener);
  if (!opened) return failed("écoute locale", opened.failure());
  // Closed explicitly below and, on any other way out, by its destructor.
  std::unique_ptr<CallbackListener> listener = std::move(opened.value());

  // The path is on the browser's command line for every account to read; only the user's own
  // programs are answered, and only once.
  const std::string entrance = "/" + randomBase64Url(32);
  listener->redirectOnce(entrance, url.value());
  const std::string local = std::string(kEntrancePrefix) + std::to_string(listener->port()) + entrance;
  if (Status launched = browser.open(local); !launched) {
    listener->close();
    return failed("navigateur", Error{launched.code(), "Ouverture du navigateur impossible: " + launched.error()});
  }

  const auto deadline = std::chrono::steady_clock::now() + settings.wait;
  CallbackVerdict verdict;
  for (;;) {
    WaitResult waited = listener->wait(deadline, attempt ? attempt->fd() : -1);
    if (waited.kind == WaitResult::Kind::Cancelled) {
      listener->close();
      if (settings.log) settings.log->info("connexion: annulée pendant l'attente du navigateur");
      return Error{ErrorCode::Failed, kLoginCancelledText};
    }
    if (waited.kind == WaitResult::Kind::Expired) {
      listener->close();
      return failed("attente du navigateur", Error{ErrorCode::Timeout, "La connexion a expiré. Réessayez."});
    }
    if (waited.kind == WaitResult::Kind::Failed) {
      listener->close();
      return failed("écoute locale", Error{ErrorCode::Failed, "Erreur du serveur local: " + waited.error});
    }
    verdict = judgeCallback(waited.target, secrets.state);
    if (verdict.kind != CallbackVerdict::Kind::Foreign) break;
    // Any page in the browser or local program can reach the listener: what does not carry
    // this attempt's state is refused on its own connection and cannot end the attempt.
    listener->answer(400, "text/plain; charset=utf-8", kForeignCallbackText);
  }
  // The browser keeps waiting on its callback until the attempt's outcome is known.
  auto tellBrowser = [&listener](bool success, std::string_view reason) {
    listener->answer(200, "text/html; charset=utf-8", statusPage(success, reason));
    listener->close();
  };

  if (verdict.kind == CallbackVerdict::Kind::Refused) {
    tellBrowser(false, "Autorisation refusée.");
    return failed("retour du navigateur", Error{ErrorCode::Forbidden, "Autorisation refusée: " + verdict.value});
  }
  if (verdict.kind == CallbackVerdict::Kind::NoCode) {
    tellBrowser(false, "Code d'autorisation manquant.");
    return failed("retour du navigateur", Error{ErrorCode::Failed, "Code d'autorisation manquant."});
  }
  const std::string& code = verdict.value;

  auto tokens = exchangeCode({params.apiUrl, params.clientId, code, params.redirectUri, secrets.verifier},
                             wallClockSeconds());
  if (!tokens) {
    tellBrowser(false, tokens.error());
    return failed("échange du code", tokens.failure());
  }

  // Without a profile the sign-in still counts; the next restore fetches it again.
  auto profile = fetchProfile(params.apiUrl, tokens.value().accessToken);
  if (!profile && settings.log)
    settings.log->warn("connexion: profil indisponible, session gardée sans profil [{}]: {}", codeName(profile.code()),
                       profile.error());
  bridge::Json user = profile ? std::move(profile.value()) : bridge::Json(nullptr);

  if (cancelled()) {
    tellBrowser(false, kLoginCancelledText);
    if (settings.log) settings.log->info("connexion: annulée pendant l'échange du code, rien n'est gardé");
    return Error{ErrorCode::Failed, kLoginCancelledText};
  }
  StoredSession session{tokens.value().accessToken, tokens.value().tokenType, tokens.value().scope,
                        tokens.value().expiresAt, user};
  if (Status saved = SessionStore(keychain).save(session); !saved) {
    tellBrowser(false, saved.error());
    return failed("enregistrement de la session", saved.failure());
  }
  tellBrowser(true, {});
  return user;
}

}  // namespace vorena::auth
