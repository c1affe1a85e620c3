#pragma once
// The application's own thirteen commands: names, argument schemas, workers and the
// texts used when a worker dies. Bodies that are not built yet answer so in French.
#include <string>
#include <vector>

#include "bridge/router.hpp"
#include "platform/browser.hpp"
#include "platform/keychain.hpp"

namespace vorena {

// What the own commands reach outside the process; owned by the caller, outliving the router.
struct OwnCommandServices {
  platform::Keychain& keychain;
  platform::BrowserOpener& browser;
};

void registerOwnCommands(bridge::Router& router, OwnCommandServices& services);

// The names, in table order.
const std::vector<std::string>& ownCommandNames();

}  // namespace vorena
