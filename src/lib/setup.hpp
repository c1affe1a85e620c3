#pragma once
// Registration of everything the router answers, in start-up order, and the main
// window's capability. Shared by the application and the test harness so that both
// speak exactly the same commands.
#include <memory>

#include <spdlog/logger.h>

#include "bridge/router.hpp"
#include "lib/app_config.hpp"
#include "lib/command_table.hpp"
#include "platform/os_info.hpp"
#include "platform/process.hpp"
#include "platform/window.hpp"
#include "plugins/sql/sql_plugin.hpp"

namespace vorena {

struct HostServices {
  platform::WindowControl& window;
  platform::ProcessControl& process;
  std::shared_ptr<spdlog::logger> log;
  platform::OsInfo os;
  plugins::SqlPlugin& sql;
  OwnCommandServices own;
};

// OS information, process, log, SQL, then the shell's own operations, the main-window
// capability and the thirteen own commands.
void registerPlugins(bridge::Router& router, const AppConfig& config, HostServices& services);

// The setup hook's work: the updater plugin. An error is the hook's error.
Status runSetupHook(bridge::Router& router, const AppConfig& config);

// The operations the main window's page may call besides the own commands.
const std::vector<std::string>& mainWindowCapability();

}  // namespace vorena
