#pragma once
// The operating system facts as operations, read once at registration and answered inline.
#include "bridge/router.hpp"
#include "platform/os_info.hpp"

namespace vorena::plugins {

// "os.platform", "os.arch", "os.family", "os.version", "os.type", "os.exe_extension",
// "os.locale" and "os.hostname" (the last for the host only: the page may not read it).
void registerOsPlugin(bridge::Router& router, platform::OsInfo info);

}  // namespace vorena::plugins
