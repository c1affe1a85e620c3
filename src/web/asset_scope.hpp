#pragma once
// Which local files the webview may read through the asset scheme: regular files under
// the media root, at any depth, judged on canonical paths so that ".." segments and
// symbolic links cannot lead outside. Stateless; thread-safe.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vorena {

class AssetScope {
 public:
  explicit AssetScope(std::filesystem::path mediaRoot) : root_(std::move(mediaRoot)) {}

  // `requestPath` is the asset address's path: "/" + the percent-encoded absolute path.
  Result<std::filesystem::path> resolve(std::string_view requestPath) const;

  // True when canonical `file` lies inside canonical `root`, component by component.
  static bool within(const std::filesystem::path& root, const std::filesystem::path& file);

 private:
  std::filesystem::path root_;
};

// MIME type of an asset file by its extension ("application/octet-stream" when unknown).
std::string assetMimeType(const std::filesystem::path& file);

}  // namespace vorena
