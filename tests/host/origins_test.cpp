/*
 * Checks how an address is reduced to its origin and how the content security policy takes the
 * platform's origin into frame-src, the directive that decides what the app may frame.
 */
#include <gtest/gtest.h>

#include "app/app_config.hpp"
#include "web/origins.hpp"

using namespace vorena;
using namespace vorena::web;

TEST(Origins, OriginOf) {
  struct Case { const char* url; const char* origin; };
  // An explicit port stays, path and query go, and a text without a scheme or without a host gives
  // an empty origin.
  for (auto [url, origin] : {Case{"https://app.vorena.io/path?q=1", "https://app.vorena.io"},
                             Case{"http://localhost:3110", "http://localhost:3110"},
                             Case{"vorena://app/index.html", "vorena://app"},
                             Case{"not a url", ""}, Case{"https://", ""}})
    EXPECT_EQ(originOf(url), origin) << url;
}

TEST(Origins, ContentSecurityPolicy) {
  std::string csp = contentSecurityPolicy("https://app.vorena.io/");
  EXPECT_EQ(csp,
            "default-src 'self' ipc: http://ipc.localhost; "
            "script-src 'self' 'wasm-unsafe-eval'; "
            "style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: https: asset: http://asset.localhost; "
            "connect-src 'self' ipc: http://ipc.localhost http: https: ws: wss:; "
            "frame-src https://app.vorena.io https://*.app.vorena.io; "
            "object-src 'none'; base-uri 'none'; form-action 'none'");
}

TEST(Origins, ContentSecurityPolicyFramesOnlyTheConfiguredPlatform) {
  const std::string built = appConfig().appUrl;
  // The space after the origin makes the match end there, so a longer host or port would not pass.
  EXPECT_NE(contentSecurityPolicy(built).find("frame-src " + originOf(built) + " "), std::string::npos);
  // The path /app is dropped, while the port is repeated in the subdomain pattern.
  EXPECT_NE(contentSecurityPolicy("http://127.0.0.1:4000/app").find("frame-src http://127.0.0.1:4000 http://*.127.0.0.1:4000;"),
            std::string::npos);
  // Without a platform the directive must still be present, since leaving it out would make frames
  // fall back to default-src.
  EXPECT_NE(contentSecurityPolicy("").find("frame-src 'none';"), std::string::npos);
  // No origin of the development simulator unless the settings name it.
  EXPECT_EQ(contentSecurityPolicy("https://app.vorena.io").find("localhost:"), std::string::npos);
}
