#include "app/host_commands.hpp"

#include "app/app_commands.hpp"
#include "auth/auth_commands.hpp"
#include "media/media_commands.hpp"
#include "plugins/log/log_plugin.hpp"
#include "plugins/os/os_plugin.hpp"
#include "plugins/process/process_plugin.hpp"
#include "plugins/updater/updater_plugin.hpp"
#include "printing/printing_commands.hpp"

namespace vorena {

void registerHostCommands(bridge::Router& router, const AppConfig& config, HostServices& services) {
  plugins::registerOsPlugin(router, services.os);
  plugins::registerProcessPlugin(router, services.process);
  plugins::registerLogPlugin(router, services.log);
  plugins::registerSqlPlugin(router, services.sql);
  registerAppCommands(router, config, services.window);
  auth::registerAuthCommands(router, services.keychain, services.browser);
  media::registerMediaCommands(router, services.dataDir);
  printing::registerPrintingCommands(router, services.printQueue);
}

Status runSetupHook(bridge::Router& router, const AppConfig& config) {
  return plugins::registerUpdaterPlugin(router, {config.updaterEndpoint, config.updaterPubkey});
}

}  // namespace vorena
