#include <gtest/gtest.h>

#include "app/app_config.hpp"

using namespace vorena;

TEST(AppConfig, FixedSettings) {
  const auto& c = appConfig();
  EXPECT_EQ(c.productName, "Vorena Desktop");
  EXPECT_EQ(c.version, "0.1.0");
  EXPECT_EQ(c.identifier, "com.vorena.desktop");
  EXPECT_EQ(c.window.label, "main");
  EXPECT_EQ(c.window.title, "Vorena Desktop");
  EXPECT_EQ(c.window.width, 1280);
  EXPECT_EQ(c.window.height, 800);
  EXPECT_EQ(c.window.minWidth, 900);
  EXPECT_EQ(c.window.minHeight, 600);
  EXPECT_EQ(c.devUiUrl, "http://localhost:1420/");
}

TEST(AppConfig, OriginOf) {
  struct Case { const char* url; const char* origin; };
  for (auto [url, origin] : {Case{"https://app.vorena.io/path?q=1", "https://app.vorena.io"},
                             Case{"http://localhost:3110", "http://localhost:3110"},
                             Case{"vorena://app/index.html", "vorena://app"},
                             Case{"not a url", ""}, Case{"https://", ""}})
    EXPECT_EQ(originOf(url), origin) << url;
}

TEST(AppConfig, ContentSecurityPolicy) {
  AppConfig c = appConfig();
  c.appUrl = "https://app.vorena.io/";
  std::string csp = contentSecurityPolicy(c);
  EXPECT_EQ(csp,
            "default-src 'self' ipc: http://ipc.localhost; "
            "script-src 'self' 'wasm-unsafe-eval'; "
            "style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: https: asset: http://asset.localhost; "
            "connect-src 'self' ipc: http://ipc.localhost http: https: ws: wss:; "
            "frame-src https://app.vorena.io https://*.app.vorena.io; "
            "object-src 'none'; base-uri 'none'; form-action 'none'");
}

TEST(AppConfig, ContentSecurityPolicyFramesOnlyTheConfiguredPlatform) {
  AppConfig c = appConfig();
  EXPECT_NE(contentSecurityPolicy(c).find("frame-src " + originOf(c.appUrl) + " "), std::string::npos);
  c.appUrl = "http://127.0.0.1:4000/app";
  EXPECT_NE(contentSecurityPolicy(c).find("frame-src http://127.0.0.1:4000 http://*.127.0.0.1:4000;"), std::string::npos);
  c.appUrl = "";
  EXPECT_NE(contentSecurityPolicy(c).find("frame-src 'none';"), std::string::npos);
  // No origin of the development simulator unless the settings name it.
  c.appUrl = "https://app.vorena.io";
  EXPECT_EQ(contentSecurityPolicy(c).find("localhost:"), std::string::npos);
}
