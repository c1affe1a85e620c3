#pragma once
#include "bridge/router.hpp"
#include "platform/os_info.hpp"

namespace vorena::plugins {

// "os.platform", "os.arch", "os.family", "os.version", "os.type", "os.exe_extension",
// "os.locale" and "os.hostname" (the last is registered but not granted to the window).
void registerOsPlugin(bridge::Router& router, platform::OsInfo info);

}  // namespace vorena::plugins
