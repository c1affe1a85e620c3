#pragma once
// What the window does when its web process ends under it (a crash, the memory limit, or the
// system ending it): the log line, and whether to load the application again. Reloading brings
// the interface back as a restart does, from what the database holds; a page that brings the
// process down again and again is reloaded at most kMaxReloads times a minute, so that the
// window and the log do not spin. Not thread-safe: the window's main thread only.
#include <chrono>
#include <deque>
#include <string>

namespace vorena::web {

enum class WebProcessEnd { Crashed, ExceededMemory, TerminatedByApi, Other };

// "webview: processus web arrêté [crashed]: plantage; …", for the log.
std::string webProcessEndLine(WebProcessEnd why, bool reloading);

class WebProcessRecovery {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kMaxReloads = 3;
  static constexpr std::chrono::seconds kWindow{60};

  // True when the application may be loaded again at `now`; it then counts as a reload.
  bool mayReload(Clock::time_point now = Clock::now());

 private:
  std::deque<Clock::time_point> reloads_;
};

}  // namespace vorena::web
