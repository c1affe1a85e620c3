#pragma once
// The application's and the main window's operations: "app.name", "app.version",
// "app.identifier", "window.title" ({label}), "window.set_title" ({label, value}),
// "window.set_fullscreen" ({label, value: boolean}; answers null once asked, the state may
// follow later) and "window.is_fullscreen" ({label} → boolean, the state the window system
// reported). `window` must outlive the router; its methods run on the main thread.
#include "app/app_config.hpp"
#include "bridge/router.hpp"
#include "platform/window.hpp"

namespace vorena {

void registerAppCommands(bridge::Router& router, const AppConfig& config, platform::WindowControl& window);

}  // namespace vorena
