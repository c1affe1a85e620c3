/*
 * Checks the endpoint, then registers four operations that share one handler, which answers each
 * call with an error text. A refused endpoint returns before the router has been touched.
 */
#include "plugins/updater/updater_plugin.hpp"

namespace vorena::plugins {

Status registerUpdaterPlugin(bridge::Router& router, const UpdaterSettings& settings) {
  const std::string& e = settings.endpoint;
  bool http = e.rfind("https://", 0) == 0 || e.rfind("http://", 0) == 0;
  if (!http || e.find("://") + 3 >= e.size())
    return Error{"updater: invalid endpoint `" + e + "`: an http(s) address is required"};

  auto unavailable = [](const bridge::Json&) -> bridge::Outcome {
    return Error{"Les mises à jour ne sont pas encore disponibles dans cette version."};
  };
  using bridge::ArgKind;
  router.add({.name = "updater.check", .handler = unavailable});
  router.add({.name = "updater.download", .args = {{"rid", ArgKind::Integer, 0, INT32_MAX}}, .handler = unavailable});
  router.add({.name = "updater.install", .args = {{"rid", ArgKind::Integer, 0, INT32_MAX}}, .handler = unavailable});
  router.add({.name = "updater.download_and_install",
              .args = {{"rid", ArgKind::Integer, 0, INT32_MAX}, {"onEvent", ArgKind::OptionalInteger, 0, INT32_MAX}},
              .handler = unavailable});
  return okStatus();
}

}  // namespace vorena::plugins
