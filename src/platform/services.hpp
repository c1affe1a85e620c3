#pragma once
// The operating system's services, built by the backend CMake selects (one factory per OS).
// Call the factories once, on the main thread. The window system is a factory of its own so
// that headless programs (the test bridge server) do not load it.
#include <memory>
#include <string>

#include <spdlog/logger.h>

#include "platform/ble_central.hpp"
#include "platform/browser.hpp"
#include "platform/dirs.hpp"
#include "platform/keychain.hpp"
#include "platform/os_info.hpp"
#include "platform/print_queue.hpp"
#include "platform/shell.hpp"
#include "platform/socket_owner.hpp"

namespace vorena::platform {

struct Services {
  OsInfo os;
  std::unique_ptr<Keychain> keychain;
  std::unique_ptr<BrowserOpener> browser;
  std::unique_ptr<SocketOwners> socketOwners;
  std::unique_ptr<PrintQueue> printQueue;
  std::unique_ptr<BleCentral> bluetooth;
};

Services makeServices();

// Not started: nothing of the window system is touched before its `build`. `dirs` from
// `appDirs` of the application's identifier.
std::unique_ptr<Shell> makeShell(ShellConfig config, const AppDirs& dirs, std::shared_ptr<spdlog::logger> log,
                                 ShellOptions options);

}  // namespace vorena::platform
