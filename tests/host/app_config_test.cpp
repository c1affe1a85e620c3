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

TEST(AppConfig, ContentSecurityPolicyFramesFollowTheAppUrl) {
  AppConfig c = appConfig();
  c.appUrl = "https://app.vorena.io/";
  std::string csp = contentSecurityPolicy(c);
  EXPECT_NE(csp.find("default-src 'self' ipc: http://ipc.localhost;"), std::string::npos);
  EXPECT_NE(csp.find("script-src 'self' 'wasm-unsafe-eval';"), std::string::npos);
  EXPECT_NE(csp.find("style-src 'self' 'unsafe-inline';"), std::string::npos);
  EXPECT_NE(csp.find("img-src 'self' data: https: asset: http://asset.localhost;"), std::string::npos);
  EXPECT_NE(csp.find("connect-src 'self' ipc: http://ipc.localhost http: https: ws: wss:;"), std::string::npos);
  EXPECT_NE(csp.find("frame-src http://localhost:3110 https://app.vorena.io https://*.app.vorena.io"), std::string::npos) << csp;
  // WebAssembly only: eval of strings stays blocked.
  EXPECT_EQ(csp.find("'unsafe-eval'"), std::string::npos);
}
