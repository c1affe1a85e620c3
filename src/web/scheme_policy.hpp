#pragma once
// What the window's two schemes answer, decided without any toolkit: the stored UI under
// "vorena://app" (with the content security policy and the file fallbacks) and the media cache
// under "asset" (inside the media root only, and only under the launch's asset key, which the
// application's page alone is told). A backend only copies the response into its own types.
// Immutable after construction; safe from any thread.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/asset_scope.hpp"
#include "web/ui_files.hpp"

namespace vorena::web {

struct WebResponse {
  int status = 200;
  std::string mime;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;            // the answer, unless `file` is set
  std::filesystem::path file;  // a local file to stream as the answer
};

class SchemePolicy {
 public:
  // Frames of the UI's pages may show `platformUrl`'s pages (its content security policy).
  // `assetKey`: this launch's secret first segment of every asset address (hex, from a secure
  // random source), so that a page that is not the application's cannot tell which media files
  // exist by asking for them.
  SchemePolicy(const std::string& platformUrl, std::span<const ui::EmbeddedFile> files,
               std::filesystem::path mediaRoot, std::string assetKey);

  // "vorena://app"; the rest of the address is ignored for the origin check.
  const std::string& appOrigin() const { return appOrigin_; }

  // `uri` is the whole address asked for, `path` its path (possibly percent-encoded).
  WebResponse app(std::string_view uri, std::string_view path) const;
  // `path` is the asset address's path: "/" + the asset key + "/" + the percent-encoded absolute
  // file path. Without the key: 404, and nothing about the file.
  WebResponse asset(std::string_view path) const;

  // "asset://localhost/" + the asset key + "/": the application's page puts the encoded path after it.
  std::string assetBase() const;

  // Installed in the application's top frame only: defines `window.__VORENA_ASSET_BASE__`
  // (read-only) as assetBase().
  std::string assetBaseScript() const;

 private:
  std::string appOrigin_;
  std::string csp_;
  ui::UiFileServer files_;
  AssetScope assets_;
  std::string assetKeyPrefix_;  // "/" + key + "/"
};

}  // namespace vorena::web
