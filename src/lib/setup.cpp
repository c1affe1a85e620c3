/*
 * Fills the router in a fixed order: plugins, shell operations, the main window's allow list, then
 * the own commands. The updater plugin is left to a separate step that returns a Status, so its
 * failure can be reported by whoever runs that step.
 */
#include "lib/setup.hpp"

#include "lib/command_table.hpp"
#include "lib/shell_plugin.hpp"
#include "plugins/log/log_plugin.hpp"
#include "plugins/os/os_plugin.hpp"
#include "plugins/process/process_plugin.hpp"
#include "plugins/sql/sql_plugin.hpp"
#include "plugins/updater/updater_plugin.hpp"

namespace vorena {

// Entries are matched by name, so renaming an operation means changing it here too.
const std::vector<std::string>& mainWindowCapability() {
  // The host name is deliberately absent.
  static const std::vector<std::string> allowed = {
      "app.name", "app.version", "app.identifier", "window.title", "window.set_title",
      "window.set_fullscreen", "window.is_fullscreen",
      "log.log",
      "os.platform", "os.arch", "os.family", "os.version", "os.type", "os.exe_extension", "os.locale",
      "process.exit", "process.restart",
      "sql.load", "sql.execute", "sql.execute_batch", "sql.select", "sql.close",
      "updater.check", "updater.download", "updater.install", "updater.download_and_install"};
  return allowed;
}

void registerPlugins(bridge::Router& router, const AppConfig& config, HostServices& services) {
  plugins::registerOsPlugin(router, services.os);
  plugins::registerProcessPlugin(router, services.process);
  plugins::registerLogPlugin(router, services.log);
  plugins::registerSqlPlugin(router, services.sql);
  registerShellOperations(router, config, services.window);
  // The list also holds the updater names, although this function does not register that plugin;
  // runSetupHook does.
  for (const auto& op : mainWindowCapability()) router.allow(op);
  registerOwnCommands(router, services.own);
}

Status runSetupHook(bridge::Router& router, const AppConfig& config) {
  return plugins::registerUpdaterPlugin(router, {config.updaterEndpoint, config.updaterPubkey});
}

}  // namespace vorena
