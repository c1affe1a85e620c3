/*
 * Turns a request on either scheme into a status, headers and a body or file path for the backend
 * to send. The constructor fixes the origin, policy text and key prefix, which the other methods
 * only read. The origin serves twice: app() requires it of the address, and asset() names it in
 * the CORS header.
 */
#include "web/scheme_policy.hpp"

#include "web/origins.hpp"

namespace vorena::web {

namespace {

constexpr const char* kPlainText = "text/plain; charset=utf-8";

}  // namespace

SchemePolicy::SchemePolicy(const std::string& platformUrl, std::span<const ui::EmbeddedFile> files,
                           std::filesystem::path mediaRoot, std::string assetKey)
    : appOrigin_(std::string(kAppScheme) + "://" + kAppHost),
      csp_(contentSecurityPolicy(platformUrl)),
      files_(files),
      assets_(std::move(mediaRoot)),
      assetKeyPrefix_("/" + std::move(assetKey) + "/") {}

WebResponse SchemePolicy::app(std::string_view uri, std::string_view path) const {
  if (originOf(std::string(uri)) != appOrigin_) return {404, kPlainText, {}, "Introuvable", {}};
  auto served = files_.serve(path);
  if (!served) return {500, kPlainText, {}, served.error(), {}};
  return {200, served.value().mime, {{"Content-Security-Policy", csp_}, {"Cache-Control", "no-cache"}},
          std::move(served.value().body), {}};
}

WebResponse SchemePolicy::asset(std::string_view path) const {
  // The page reads assets across origins, and WebKit applies CORS to custom schemes.
  std::vector<std::pair<std::string, std::string>> cors = {{"Access-Control-Allow-Origin", appOrigin_}};
  // An empty key makes the prefix "//", of size 2, and every path is then refused.
  if (assetKeyPrefix_.size() <= 2 || !path.starts_with(assetKeyPrefix_))
    return {404, kPlainText, std::move(cors), "Introuvable", {}};
  // Keeps the prefix's closing slash as the path's first: with key "ab", "/ab/x" resolves as "/x".
  auto file = assets_.resolve(path.substr(assetKeyPrefix_.size() - 1));
  if (!file) {
    int status = file.code() == ErrorCode::NotFound ? 404 : 403;
    return {status, kPlainText, std::move(cors), file.error(), {}};
  }
  return {200, assetMimeType(file.value()), std::move(cors), {}, file.value()};
}

std::string SchemePolicy::assetBase() const {
  return std::string(kAssetScheme) + "://localhost" + assetKeyPrefix_;
}

std::string SchemePolicy::assetBaseScript() const {
  // The key is hex: nothing in it needs quoting.
  return "Object.defineProperty(window, \"__VORENA_ASSET_BASE__\", { value: \"" + assetBase() +
         "\", writable: false, configurable: false, enumerable: false });";
}

}  // namespace vorena::web
