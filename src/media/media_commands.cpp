/*
 * Exposes the media cache functions as three router commands. Each handler unpacks the JSON
 * argument declared beside it and returns what the cache function gives. Handlers hold their own
 * captures, so the registration's parameters need not outlive it.
 */
#include "media/media_commands.hpp"

namespace vorena::media {

namespace {

std::vector<std::string> textList(const bridge::Json& list) {
  std::vector<std::string> out;
  for (const auto& item : list) out.push_back(item.get<std::string>());
  return out;
}

}  // namespace

// The path is tested when the resolver runs, not when it is built, so an empty or relative path
// gives NotFound on each call.
DataDirResolver fixedDataDir(std::filesystem::path data) {
  return [data]() -> Result<std::filesystem::path> {
    if (data.empty() || !data.is_absolute()) return Error{ErrorCode::NotFound, "dossier de données utilisateur introuvable"};
    return data;
  };
}

void registerMediaCommands(bridge::Router& router, DataDirResolver dataDir, MediaSources sources) {
  using bridge::ArgKind;
  using bridge::Json;
  // `sources` can be moved because this handler alone uses it; `dataDir` is copied, as the removal
  // handler needs it too.
  router.add({.name = "cache_remote_media",
              .args = {{"url", ArgKind::Text}},
              .failurePrefix = "Tâche média interrompue:",
              .handler = [dataDir, sources = std::move(sources)](const Json& a) {
                return cacheRemoteMedia(a["url"].get<std::string>(), sources, dataDir);
              }});
  router.add({.name = "missing_cached_media",
              .args = {{"paths", ArgKind::TextList}},
              .failurePrefix = "Vérification média interrompue:",
              .handler = [](const Json& a) -> bridge::Outcome { return missingCachedMedia(textList(a["paths"])); }});
  router.add({.name = "remove_cached_media",
              .args = {{"paths", ArgKind::TextList}},
              .failurePrefix = "Nettoyage média interrompu:",
              .handler = [dataDir](const Json& a) { return removeCachedMedia(textList(a["paths"]), dataDir); }});
}

}  // namespace vorena::media
