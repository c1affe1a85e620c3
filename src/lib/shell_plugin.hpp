#pragma once
#include "bridge/router.hpp"
#include "lib/app_config.hpp"
#include "platform/window.hpp"

namespace vorena {

// The shell's own operations: "app.name", "app.version", "app.identifier",
// "window.title" ({label}) and "window.set_title" ({label, value}).
// `window` must outlive the router; its methods run on the main thread.
void registerShellOperations(bridge::Router& router, const AppConfig& config,
                             platform::WindowControl& window);

}  // namespace vorena
