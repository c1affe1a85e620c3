/*
 * Registers one read-only command per system fact, all answering from a single immutable copy of
 * the facts that the handlers share, so a call makes no system query.
 */
#include "plugins/os/os_plugin.hpp"

#include <memory>

namespace vorena::plugins {

void registerOsPlugin(bridge::Router& router, platform::OsInfo info) {
  auto shared = std::make_shared<const platform::OsInfo>(std::move(info));
  // The member pointer chooses which field a handler returns. Access defaults to Window, so a fact
  // to be kept from the page must say HostOnly, as the host name does.
  auto add = [&](const char* name, std::string platform::OsInfo::*field, bool nullWhenEmpty,
                 bridge::Access access = bridge::Access::Window) {
    router.add(bridge::CommandSpec{
        .name = name,
        .worker = bridge::Worker::Inline,  // read once at start-up
        .handler = [shared, field, nullWhenEmpty](const bridge::Json&) -> bridge::Outcome {
          const std::string& v = (*shared).*field;
          // Only the locale asks for this: an empty one is answered as null, other empty facts as
          // "".
          if (nullWhenEmpty && v.empty()) return bridge::Json(nullptr);
          return bridge::Json(v);
        },
        .access = access});
  };
  add("os.platform", &platform::OsInfo::platform, false);
  add("os.arch", &platform::OsInfo::arch, false);
  add("os.family", &platform::OsInfo::family, false);
  add("os.version", &platform::OsInfo::version, false);
  add("os.type", &platform::OsInfo::type, false);
  add("os.exe_extension", &platform::OsInfo::exeExtension, false);
  add("os.locale", &platform::OsInfo::locale, true);
  add("os.hostname", &platform::OsInfo::hostname, false, bridge::Access::HostOnly);
}

}  // namespace vorena::plugins
