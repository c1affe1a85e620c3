/*
 * Fills the router with entries that read fixed application strings or act on a window picked by
 * its label. The string entries answer inline from their own copies, so the config is needed only
 * during registration. The window entries run on the main thread, call the captured window
 * reference and pass its result through one shared conversion to an Outcome.
 */
#include "app/app_commands.hpp"

namespace vorena {

namespace {

using bridge::Json;
using bridge::Outcome;

// A failure is handed on as the Outcome, Unit becomes JSON null, and other values are wrapped as
// JSON, so a true flag answers true. The compile-time branch keeps Unit from needing a JSON
// conversion.
template <typename T>
Outcome answer(const Result<T>& r) {
  if (!r) return r.failure();
  if constexpr (std::is_same_v<T, Unit>)
    return Json(nullptr);
  else
    return Json(r.value());
}

}  // namespace

void registerAppCommands(bridge::Router& router, const AppConfig& config, platform::WindowControl& window) {
  using bridge::ArgKind;
  // The handler copies the string because this parameter is gone by the time a request arrives.
  auto constant = [&router](const char* name, std::string value) {
    router.add({.name = name,
                .worker = bridge::Worker::Inline,
                .handler = [value](const Json&) -> Outcome { return Json(value); }});
  };
  constant("app.name", config.productName);
  constant("app.version", config.version);
  constant("app.identifier", config.identifier);

  // Captures nothing, so the handlers can keep copies after this function returns.
  auto label = [](const Json& a) { return a["label"].get<std::string>(); };
  router.add({.name = "window.title",
              .args = {{"label", ArgKind::Text}},
              .worker = bridge::Worker::MainThread,
              .handler = [&window, label](const Json& a) { return answer(window.title(label(a))); }});
  router.add({.name = "window.set_title",
              .args = {{"label", ArgKind::Text}, {"value", ArgKind::Text}},
              .worker = bridge::Worker::MainThread,
              .handler = [&window, label](const Json& a) {
                return answer(window.setTitle(label(a), a["value"].get<std::string>()));
              }});
  router.add({.name = "window.set_fullscreen",
              .args = {{"label", ArgKind::Text}, {"value", ArgKind::Boolean}},
              .worker = bridge::Worker::MainThread,
              .handler = [&window, label](const Json& a) {
                return answer(window.setFullscreen(label(a), a["value"].get<bool>()));
              }});
  router.add({.name = "window.is_fullscreen",
              .args = {{"label", ArgKind::Text}},
              .worker = bridge::Worker::MainThread,
              .handler = [&window, label](const Json& a) { return answer(window.isFullscreen(label(a))); }});
}

}  // namespace vorena
