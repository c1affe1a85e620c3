/*
 * Gathers the build's compiled-in constants into one shared configuration; fields not assigned
 * here keep the defaults of AppConfig.
 */
#include "app/app_config.hpp"

#include "build_config.hpp"

namespace vorena {

const AppConfig& appConfig() {
  // Initialized once, even when several threads make the first call together.
  static const AppConfig config = [] {
    AppConfig c;
    c.version = build::kVersion;
    c.appUrl = build::kAppUrl;
    c.apiUrl = build::kApiUrl;
    c.mediaHosts = build::kMediaHosts;
    c.clientId = build::kClientId;
    c.updaterEndpoint = build::kUpdaterEndpoint;
    c.updaterPubkey = build::kUpdaterPubkey;
    c.supportChatUrl = build::kSupportChatUrl;
    c.testBuild = build::kTestOverrides;
    return c;
  }();
  return config;
}

}  // namespace vorena
