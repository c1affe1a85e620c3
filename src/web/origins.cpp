#include "web/origins.hpp"

namespace vorena::web {

std::string originOf(const std::string& url) {
  auto sep = url.find("://");
  if (sep == std::string::npos || sep == 0) return {};
  auto end = url.find_first_of("/?#", sep + 3);
  std::string origin = url.substr(0, end);
  if (origin.size() == sep + 3) return {};
  return origin;
}

std::string contentSecurityPolicy(const std::string& platformUrl) {
  std::string frames = "'none'";
  if (std::string origin = originOf(platformUrl); !origin.empty()) {
    auto sep = origin.find("://");
    // The platform's own origin and every subdomain of it.
    frames = origin + " " + origin.substr(0, sep + 3) + "*." + origin.substr(sep + 3);
  }
  // WebAssembly (the barcode decoder) may run; eval of strings stays blocked. No plugin, no
  // <base> redirecting the page's addresses, and no form leaves the page: the UI's forms are
  // handled in script.
  return "default-src 'self' ipc: http://ipc.localhost; "
         "script-src 'self' 'wasm-unsafe-eval'; "
         "style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: https: asset: http://asset.localhost; "
         "connect-src 'self' ipc: http://ipc.localhost http: https: ws: wss:; "
         "frame-src " + frames + "; "
         "object-src 'none'; base-uri 'none'; form-action 'none'";
}

}  // namespace vorena::web
