#pragma once
// The application's own thirteen commands: names, argument schemas, workers and the
// texts used when a worker dies. Bodies that are not built yet answer so in French.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bridge/router.hpp"
#include "platform/browser.hpp"
#include "platform/keychain.hpp"

namespace vorena {

// The data directory the rest of the host uses (platform::appDirs of the app identifier).
Result<std::filesystem::path> defaultDataDir();

// What the own commands reach outside the process; owned by the caller, outliving the router.
struct OwnCommandServices {
  platform::Keychain& keychain;
  platform::BrowserOpener& browser;
  // The application data directory (media cache); by default the host's own per-user folder.
  std::function<Result<std::filesystem::path>()> dataDir = defaultDataDir;
};

void registerOwnCommands(bridge::Router& router, OwnCommandServices& services);

// The names, in table order.
const std::vector<std::string>& ownCommandNames();

}  // namespace vorena
