/*
 * Registers operations that report the application's identity and that read or change a window.
 * Identity values are copied at registration and answered inline, while the window handlers keep a
 * reference to the window control and ask for the main thread. A failed window call becomes an
 * Error with the window's text.
 */
#include "lib/shell_plugin.hpp"

namespace vorena {

void registerShellOperations(bridge::Router& router, const AppConfig& config,
                             platform::WindowControl& window) {
  using bridge::ArgKind;
  using bridge::Json;
  using bridge::Outcome;
  // Each handler owns its copy of the value, so config is not needed once registration is over.
  // The router is captured by reference only because this helper is used and dropped within the
  // call.
  auto constant = [&router](const char* name, std::string value) {
    router.add({.name = name,
                .worker = bridge::Worker::Inline,
                .handler = [value](const Json&) -> Outcome { return Json(value); }});
  };
  constant("app.name", config.productName);
  constant("app.version", config.version);
  constant("app.identifier", config.identifier);

  // The label is handed to the window control without being checked here; a refusal comes back
  // through the result.
  router.add({.name = "window.title",
              .args = {{"label", ArgKind::Text}},
              .worker = bridge::Worker::MainThread,
              .handler = [&window](const Json& a) -> Outcome {
                auto t = window.title(a["label"].get<std::string>());
                if (!t) return Error{t.error()};
                return Json(t.value());
              }});
  router.add({.name = "window.set_title",
              .args = {{"label", ArgKind::Text}, {"value", ArgKind::Text}},
              .worker = bridge::Worker::MainThread,
              .handler = [&window](const Json& a) -> Outcome {
                auto s = window.setTitle(a["label"].get<std::string>(), a["value"].get<std::string>());
                if (!s) return Error{s.error()};
                // A setter has no value to give, so success is a JSON null.
                return Json(nullptr);
              }});
  router.add({.name = "window.set_fullscreen",
              .args = {{"label", ArgKind::Text}, {"value", ArgKind::Boolean}},
              .worker = bridge::Worker::MainThread,
              .handler = [&window](const Json& a) -> Outcome {
                // The wanted state is passed outright rather than toggled, so the page need not
                // know the current one.
                auto s = window.setFullscreen(a["label"].get<std::string>(), a["value"].get<bool>());
                if (!s) return Error{s.error()};
                return Json(nullptr);
              }});
  router.add({.name = "window.is_fullscreen",
              .args = {{"label", ArgKind::Text}},
              .worker = bridge::Worker::MainThread,
              .handler = [&window](const Json& a) -> Outcome {
                auto f = window.isFullscreen(a["label"].get<std::string>());
                if (!f) return Error{f.error()};
                return Json(f.value());
              }});
}

}  // namespace vorena
