#include "app/host_commands.hpp"

#include <cstdlib>

#include "app/app_commands.hpp"
#include "auth/auth_commands.hpp"
#include "media/media_commands.hpp"
#include "plugins/log/log_plugin.hpp"
#include "plugins/os/os_plugin.hpp"
#include "plugins/process/process_plugin.hpp"
#include "printing/printing_commands.hpp"
#include "platform/installer.hpp"
#include "updater/updater_commands.hpp"

namespace vorena {

void registerHostCommands(bridge::Router& router, const AppConfig& config, HostServices& services) {
  plugins::registerOsPlugin(router, services.os);
  plugins::registerProcessPlugin(router, services.process);
  plugins::registerLogPlugin(router, services.log);
  plugins::registerSqlPlugin(router, services.sql);
  registerAppCommands(router, config, services.window);
  auth::registerAuthCommands(router, services.keychain, services.browser);
  media::registerMediaCommands(router, services.dataDir);
  printing::registerPrintingCommands(router, services.printQueue, services.bluetooth, services.bluetoothTiming);
}

Status runSetupHook(bridge::Router& router, const AppConfig& config, std::shared_ptr<spdlog::logger> log) {
  // The key may be handed to a test copy of the program, with the authority of a test server.
  const char* testKey = std::getenv("VORENA_UPDATER_PUBKEY");
  return updater::registerUpdaterCommands(
      router, {.endpoint = config.updaterEndpoint,
               .pubkey = testKey && *testKey ? testKey : config.updaterPubkey,
               .currentVersion = config.version,
               .place = platform::runningInstallLocation(),
               .caFile = updater::caFileFromEnvironment(),
               .log = std::move(log)});
}

}  // namespace vorena
