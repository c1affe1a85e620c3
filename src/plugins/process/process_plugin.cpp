/*
 * Turns two bridge commands into calls on the process control, which is captured by reference and
 * not owned.
 */
#include "plugins/process/process_plugin.hpp"

#include <climits>

namespace vorena::plugins {

void registerProcessPlugin(bridge::Router& router, platform::ProcessControl& process) {
  using bridge::ArgKind;
  router.add(bridge::CommandSpec{
      .name = "process.exit",
      .args = {{"code", ArgKind::OptionalInteger, INT_MIN, INT_MAX}},
      .worker = bridge::Worker::MainThread,
      .handler = [&process](const bridge::Json& a) -> bridge::Outcome {
        // A null code exits with 0; the declared INT_MIN to INT_MAX range is what lets the value
        // fit an int.
        process.exit(a["code"].is_null() ? 0 : a["code"].get<int>());
        return bridge::Json(nullptr);
      }});
  router.add(bridge::CommandSpec{
      .name = "process.restart",
      .worker = bridge::Worker::MainThread,
      .handler = [&process](const bridge::Json&) -> bridge::Outcome {
        process.restart();
        return bridge::Json(nullptr);
      }});
}

}  // namespace vorena::plugins
