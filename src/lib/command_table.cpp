/*
 * Describes the host's own commands as a static table and registers one router entry for each row.
 * Registration builds a map from command name to handler, then walks the table and joins the two
 * by name; a row that finds no handler gets one that answers with a French error instead. The
 * handlers refer to the caller's keychain and browser but own a copy of the data directory
 * resolver, so the first two must live as long as the router.
 */
#include "lib/command_table.hpp"

#include <map>

#include "auth/login.hpp"
#include "auth/session_commands.hpp"
#include "lib/app_config.hpp"
#include "media/media_cache.hpp"
#include "platform/dirs.hpp"

namespace vorena {

namespace {

using bridge::ArgKind;
using bridge::ArgSpec;
using bridge::Worker;

// One command as plain data. Everything but feature is copied into the router's spec; feature is
// read only when no handler exists for the name.
struct Row {
  const char* name;
  std::vector<ArgSpec> args;
  Worker worker;
  const char* failurePrefix;
  const char* feature;  // what the user is told is not available yet
};

// Built on the first call and kept until the program ends, so references to rows and their text
// pointers stay valid after this returns.
const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {"auth_login", {{"params", ArgKind::SignInParams}}, Worker::Blocking, "Tâche de connexion interrompue:", "La connexion"},
      {"auth_restore", {{"apiUrl", ArgKind::Text}}, Worker::Blocking, "Tâche de restauration interrompue:", "La restauration de session"},
      {"auth_logout", {}, Worker::Blocking, "Tâche de déconnexion interrompue:", "La déconnexion"},
      {"auth_access_token", {}, Worker::Blocking, "Tâche interrompue:", "Le jeton d'accès"},
      {"auth_embed_token", {{"apiUrl", ArgKind::Text}}, Worker::Blocking, "Tâche interrompue:", "Le jeton des pages intégrées"},
      {"cache_remote_media", {{"url", ArgKind::Text}}, Worker::Blocking, "Tâche média interrompue:", "Le cache média"},
      {"missing_cached_media", {{"paths", ArgKind::TextList}}, Worker::Blocking, "Vérification média interrompue:", "La vérification du cache média"},
      {"remove_cached_media", {{"paths", ArgKind::TextList}}, Worker::Blocking, "Nettoyage média interrompu:", "Le nettoyage du cache média"},
      {"escpos_print_tcp", {{"host", ArgKind::Text}, {"port", ArgKind::Port}, {"data", ArgKind::ByteString}}, Worker::Blocking, "Tâche d'impression interrompue:", "L'impression réseau"},
      {"escpos_print_cups", {{"printer", ArgKind::OptionalText}, {"data", ArgKind::ByteString}}, Worker::Blocking, "Tâche d'impression interrompue:", "L'impression par file système"},
      {"list_system_printers", {}, Worker::Blocking, "Tâche d'impression interrompue:", "La liste des imprimantes système"},
      {"bluetooth_list_printers", {}, Worker::Async, "", "La recherche d'imprimantes Bluetooth"},
      {"bluetooth_print", {{"deviceId", ArgKind::Text}, {"data", ArgKind::ByteString}}, Worker::Async, "", "L'impression Bluetooth"},
  };
  return table;
}

// The feature text opens the sentence, so it carries its own article and capital: "La déconnexion"
// gives "La déconnexion n'est pas encore disponible dans cette version."
std::string notAvailable(const char* feature) {
  return std::string(feature) + " n'est pas encore disponible dans cette version.";
}

// Keeps order and duplicates; an empty array gives an empty vector.
std::vector<std::string> textList(const bridge::Json& list) {
  std::vector<std::string> out;
  for (const auto& item : list) out.push_back(item.get<std::string>());
  return out;
}

}  // namespace

Result<std::filesystem::path> defaultDataDir() {
  std::filesystem::path data = platform::appDirs(appConfig().identifier).data;
  // A relative path is refused as well as an empty one, since it would make the cache's place
  // depend on the working directory.
  if (data.empty() || !data.is_absolute()) return Error{"dossier de données utilisateur introuvable"};
  return data;
}

const std::vector<std::string>& ownCommandNames() {
  // Derived once from the table, so adding or reordering a row changes this list too.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const auto& r : rows()) n.push_back(r.name);
    return n;
  }();
  return names;
}

void registerOwnCommands(bridge::Router& router, OwnCommandServices& services) {
  // The lambdas below capture the object behind this reference, not the services struct, so they
  // still work after the struct is gone.
  platform::Keychain& keychain = services.keychain;
  platform::BrowserOpener& browser = services.browser;
  // A copy: the resolver must outlive this call, the services struct need not.
  media::DataDirResolver dataDir = services.dataDir ? services.dataDir : media::DataDirResolver(defaultDataDir);
  // Keys must match the table's names exactly: a key without a row is never registered, and a row
  // without a key falls back to the error answer. Eight rows find a body here; the printing and
  // Bluetooth ones do not.
  const std::map<std::string, bridge::SyncHandler> built = {
      {"auth_login", [&keychain, &browser](const bridge::Json& args) {
         return auth::login(auth::LoginParams::fromJson(args["params"]), browser, keychain);
       }},
      {"auth_restore", [&keychain](const bridge::Json& args) {
         return auth::restoreSession(keychain, args["apiUrl"].get<std::string>());
       }},
      {"auth_logout", [&keychain](const bridge::Json&) { return auth::logout(keychain); }},
      {"auth_access_token", [&keychain](const bridge::Json&) { return auth::accessToken(keychain); }},
      {"auth_embed_token", [&keychain](const bridge::Json& args) {
         return auth::embedToken(keychain, args["apiUrl"].get<std::string>());
       }},
      {"cache_remote_media", [dataDir](const bridge::Json& args) {
         return media::cacheRemoteMedia(args["url"].get<std::string>(), dataDir);
       }},
      {"missing_cached_media", [](const bridge::Json& args) -> bridge::Outcome {
         return media::missingCachedMedia(textList(args["paths"]));
       }},
      {"remove_cached_media", [dataDir](const bridge::Json& args) {
         return media::removeCachedMedia(textList(args["paths"]), dataDir);
       }},
  };
  for (const auto& row : rows()) {
    bridge::CommandSpec spec{.name = row.name, .args = row.args, .worker = row.worker,
                             .failurePrefix = row.failurePrefix, .own = true};
    if (auto body = built.find(row.name); body != built.end()) {
      spec.handler = body->second;
      router.add(std::move(spec));
      continue;
    }
    std::string text = notAvailable(row.feature);
    // The fallback must fit the row's worker: bluetooth_print is Async and answers through reply,
    // while escpos_print_tcp is Blocking and returns its error. Both hold their own copy of the
    // text.
    if (row.worker == Worker::Async)
      spec.asyncHandler = [text](const bridge::Json&, bridge::Reply reply) { reply(Error{text}); };
    else
      spec.handler = [text](const bridge::Json&) -> bridge::Outcome { return Error{text}; };
    router.add(std::move(spec));
  }
}

}  // namespace vorena
