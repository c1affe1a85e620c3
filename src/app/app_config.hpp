#pragma once
// The application's fixed configuration, compiled in. Immutable; safe from any thread.
#include <string>

#include "platform/window.hpp"

namespace vorena {

struct AppConfig {
  std::string productName = "Vorena Desktop";
  std::string version;
  std::string identifier = "com.vorena.desktop";
  std::string appUrl;
  std::string apiUrl;
  std::string mediaHosts;  // https origins of product images besides the API's, ';' or ',' between
  std::string clientId;
  std::string updaterEndpoint;
  std::string updaterPubkey;
  std::string supportChatUrl;
  std::string devUiUrl = "http://localhost:1420/";
  bool testBuild = false;  // built for tests (VORENA_TEST_OVERRIDES): see build_config.hpp
  platform::WindowSettings window;
};

// The configuration this binary was built with.
const AppConfig& appConfig();

}  // namespace vorena
