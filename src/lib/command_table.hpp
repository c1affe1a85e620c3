#pragma once
// The application's own thirteen commands: names, argument schemas, workers and the
// texts used when a worker dies. Bodies that are not built yet answer so in French.
#include <string>
#include <vector>

#include "bridge/router.hpp"

namespace vorena {

void registerOwnCommands(bridge::Router& router);

// The names, in table order.
const std::vector<std::string>& ownCommandNames();

}  // namespace vorena
