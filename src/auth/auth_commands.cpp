/*
 * Binds the sign-in and session functions to named router commands. The handlers keep references
 * to the keychain, browser and socket owners, but share ownership of the cancel object, the outage
 * log and the logger. A sign-in and its cancellation are separate commands that meet only in the
 * shared cancel object.
 */
#include "auth/auth_commands.hpp"

#include "auth/login.hpp"
#include "auth/session_commands.hpp"

namespace vorena::auth {

void registerAuthCommands(bridge::Router& router, platform::Keychain& keychain, platform::BrowserOpener& browser,
                          platform::SocketOwners& socketOwners, std::shared_ptr<spdlog::logger> log) {
  using bridge::ArgKind;
  using bridge::Json;
  // Lives as long as the commands that share it.
  auto cancel = std::make_shared<LoginCancel>();
  // One instance serves both auth_restore and auth_embed_token, so the outages either one meets go
  // to the same place.
  auto outage = std::make_shared<net::OutageLog>(log);
  router.add({.name = "auth_login",
              .args = {{"params", ArgKind::Object, 0, 0, LoginParams::problemIn}},
              .failurePrefix = "Tâche de connexion interrompue:",
              .handler = [&keychain, &browser, &socketOwners, cancel, log](const Json& a) {
                LoginSettings settings;
                // A plain pointer is enough: the handler's captured share keeps the object alive
                // while login runs.
                settings.cancel = cancel.get();
                settings.log = log;
                return login(LoginParams::fromJson(a["params"]), browser, socketOwners, keychain, settings);
              }});
  // Not on the blocking pool: every worker there may be busy, and the cancel must not wait.
  router.add({.name = "auth_cancel_login",
              .worker = bridge::Worker::Inline,
              .handler = [cancel](const Json&) -> bridge::Outcome {
                // Reaches the object that auth_login hands to login. The answer is null whether or
                // not a sign-in is under way.
                cancel->cancel();
                return Json(nullptr);
              }});
  router.add({.name = "auth_restore",
              .args = {{"apiUrl", ArgKind::Text}},
              .failurePrefix = "Tâche de restauration interrompue:",
              .handler = [&keychain, outage](const Json& a) {
                // Read as a string without a check here, relying on the Text argument declared
                // above.
                return restoreSession(keychain, a["apiUrl"].get<std::string>(), outage.get());
              }});
  // Signing out and reading the access token work from the keychain alone, so neither takes an
  // apiUrl or the outage log.
  router.add({.name = "auth_logout",
              .failurePrefix = "Tâche de déconnexion interrompue:",
              .handler = [&keychain](const Json&) { return logout(keychain); }});
  router.add({.name = "auth_access_token",
              .failurePrefix = "Tâche interrompue:",
              .handler = [&keychain](const Json&) { return accessToken(keychain); }});
  router.add({.name = "auth_embed_token",
              .args = {{"apiUrl", ArgKind::Text}},
              .failurePrefix = "Tâche interrompue:",
              .handler = [&keychain, outage](const Json& a) {
                return embedToken(keychain, a["apiUrl"].get<std::string>(), outage.get());
              }});
}

}  // namespace vorena::auth
