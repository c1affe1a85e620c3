#pragma once
// The application's fixed configuration, compiled in. Immutable; safe from any thread.
#include <string>

namespace vorena {

struct WindowSettings {
  std::string label = "main";
  std::string page = "index.html";
  std::string title = "Vorena Desktop";
  int width = 1280, height = 800;
  int minWidth = 900, minHeight = 600;
};

struct AppConfig {
  std::string productName = "Vorena Desktop";
  std::string version;
  std::string identifier = "com.vorena.desktop";
  std::string appUrl;
  std::string apiUrl;
  std::string clientId;
  std::string updaterEndpoint;
  std::string updaterPubkey;
  std::string supportChatUrl;
  std::string devUiUrl = "http://localhost:1420/";
  WindowSettings window;
};

// The configuration this binary was built with.
const AppConfig& appConfig();

// Scheme and host under which the stored UI is served ("vorena://app/index.html").
inline constexpr const char* kAppScheme = "vorena";
inline constexpr const char* kAppHost = "app";
inline constexpr const char* kAssetScheme = "asset";

// "scheme://host[:port]" of an address, or empty when it has none.
std::string originOf(const std::string& url);

// The content security policy of every UI page; the frame source follows `appUrl`.
std::string contentSecurityPolicy(const AppConfig& config);

}  // namespace vorena
