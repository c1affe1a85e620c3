/*
 * Decides which file an asset request may read and which MIME type goes with it. The requested
 * path is decoded, then it and the media root are made canonical before they are compared, since
 * the comparison means nothing on unresolved paths.
 */
#include "web/asset_scope.hpp"

#include <algorithm>
#include <map>

#include "base/text.hpp"

namespace vorena {

namespace fs = std::filesystem;

// Whole components are compared, so /a/media does not contain /a/media2/x, which a text prefix
// test would accept. The root itself does not count as inside: a component of file must remain.
bool AssetScope::within(const fs::path& root, const fs::path& file) {
  auto r = root.begin(), f = file.begin();
  for (; r != root.end(); ++r, ++f) {
    if (r->empty()) continue;  // trailing separator
    if (f == file.end() || *r != *f) return false;
  }
  return f != file.end();
}

Result<fs::path> AssetScope::resolve(std::string_view requestPath) const {
  // The query is cut before decoding, so a file name with an encoded "%3F" or "%23" stays whole.
  std::string_view p = requestPath.substr(0, requestPath.find_first_of("?#"));
  // Only one slash is removed: "/%2Fmedia%2Fa.png" decodes to "/media/a.png".
  if (!p.empty() && p.front() == '/') p.remove_prefix(1);
  fs::path requested = text::percentDecode(p);
  if (!requested.is_absolute()) return Error{ErrorCode::Forbidden, "Accès refusé: chemin non absolu"};

  std::error_code ec;
  // Resolved on each call, so a media folder created after construction is found.
  fs::path root = fs::canonical(root_, ec);
  if (ec) return Error{ErrorCode::Forbidden, "Accès refusé: dossier média absent"};
  fs::path file = fs::canonical(requested, ec);
  if (ec) return Error{ErrorCode::NotFound, "Fichier introuvable: " + requested.string()};
  if (!within(root, file)) return Error{ErrorCode::Forbidden, "Accès refusé hors du cache média: " + requested.string()};
  if (!fs::is_regular_file(file, ec)) return Error{ErrorCode::Forbidden, "Accès refusé: pas un fichier"};
  return file;
}

std::string assetMimeType(const fs::path& file) {
  static const std::map<std::string, std::string> types = {
      {".png", "image/png"},   {".jpg", "image/jpeg"},     {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},   {".webp", "image/webp"},    {".svg", "image/svg+xml"},
      {".avif", "image/avif"}, {".bmp", "image/bmp"},      {".ico", "image/x-icon"}};
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
  auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : it->second;
}

}  // namespace vorena
