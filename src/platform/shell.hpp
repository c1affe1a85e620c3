#pragma once
// The application's window system: the main window with its webview, the event loop, the
// main-thread poster, the save dialog over the main window and the process. Built and run on the
// main thread; `mainPoster` and `chooseSavePath` may be called from any thread. Setters are
// called before `build`.
#include <functional>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "platform/save_dialog.hpp"
#include "platform/window.hpp"

namespace vorena::platform {

// What the window shows and where its frames may go.
struct ShellConfig {
  WindowSettings window;
  std::string platformUrl;  // the platform whose pages frames may show
  std::string devUiUrl;     // shown instead of the stored UI with ShellOptions::devUi
  std::string assetKey;     // this launch's secret segment of asset addresses (hex, secure random)
};

struct ShellOptions {
  bool automation = false;        // let a WebDriver session drive the main window
  bool devUi = false;             // load the Vite dev server instead of the stored files
  std::vector<std::string> argv;  // for restarts
};

// The application page's side of the window: the script its top frame gets, and the messages
// that script posts. The window only carries strings; what they mean is the bridge's.
class PageMessages {
 public:
  using Reply = std::function<void(std::string answer)>;
  virtual ~PageMessages() = default;
  // Installed in the top frame only, before any page script. Called on the main thread.
  virtual std::string script() const = 0;
  // One message posted by the page, on the main thread. `fromOwnPage`: the top frame showed the
  // application's own page when it arrived. `reply` must be called once, on the main thread.
  virtual void receive(std::string message, bool fromOwnPage, Reply reply) = 0;
};

// As a SaveDialog: `done` runs on the main thread; Unavailable until the main window exists.
class Shell : public WindowControl, public ProcessControl, public SaveDialog {
 public:
  using MainPoster = std::function<void(std::function<void()>)>;
  // Runs a job on the main thread: at once when called there, else after the current event.
  virtual MainPoster mainPoster() = 0;
  // Must outlive the shell's event loop.
  virtual void setPageMessages(PageMessages* messages) = 0;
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
