#pragma once
// The application's window system: the main window with its webview, the event loop, the
// main-thread poster and the process. Built and run on the main thread; `mainPoster` may be
// called from any thread. Setters are called before `build`.
#include <functional>
#include <string>
#include <vector>

#include "bridge/router.hpp"
#include "platform/process.hpp"
#include "platform/window.hpp"

namespace vorena::platform {

struct ShellOptions {
  bool automation = false;        // let a WebDriver session drive the main window
  bool devUi = false;             // load the Vite dev server instead of the stored files
  std::vector<std::string> argv;  // for restarts
};

class Shell : public WindowControl, public ProcessControl {
 public:
  // Runs a job on the main thread, after the current event.
  virtual bridge::Router::MainPoster mainPoster() = 0;
  // The router must outlive the shell's event loop.
  virtual void setRouter(const bridge::Router* router) = 0;
  // Run once the main window exists; a failure ends the program.
  virtual void setSetupHook(std::function<Status()> hook) = 0;
  // Where http(s) pages that the UI opens in a new window go (the system browser); called on
  // the main thread, so it must hand the work off rather than wait.
  virtual void setExternalOpener(std::function<void(const std::string& url)> open) = 0;
  // Initialises the toolkit and the web context; the error names what failed.
  virtual Status build() = 0;
  // Runs the event loop until the application quits; returns the exit code.
  virtual int run() = 0;
};

}  // namespace vorena::platform
