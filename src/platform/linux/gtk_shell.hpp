#pragma once
// The Linux webview shell: GTK main window, WebKit webview, the app and asset schemes and
// the command transport. Everything here runs on the GTK main thread except `mainPoster`,
// which any thread may call.
#include <functional>
#include <memory>
#include <string>

#include <spdlog/logger.h>

#include "bridge/router.hpp"
#include "lib/app_config.hpp"
#include "platform/dirs.hpp"
#include "platform/process.hpp"
#include "platform/window.hpp"

namespace vorena::platform {

struct ShellOptions {
  bool automation = false;  // let a WebDriver session drive the main window
  bool devUi = false;       // load the Vite dev server instead of the stored files
  std::vector<std::string> argv;  // for restarts
};

class GtkShell final : public WindowControl, public ProcessControl {
 public:
  GtkShell(const AppConfig& config, AppDirs dirs, std::shared_ptr<spdlog::logger> log,
           ShellOptions options);
  ~GtkShell() override;

  bridge::Router::MainPoster mainPoster();
  void setRouter(const bridge::Router* router) { router_ = router; }
  void setSetupHook(std::function<Status()> hook) { setupHook_ = std::move(hook); }
  // Where http(s) pages that the UI opens in a new window go (the system browser); called on
  // the main thread, so it must hand the work off rather than wait.
  void setExternalOpener(std::function<void(const std::string& url)> open) { openExternally_ = std::move(open); }

  // Initialises GTK and the web context; the error names what failed.
  Status build();
  // Runs the event loop until the application quits; returns the exit code.
  int run();

  // WindowControl
  Status setTitle(const std::string& label, const std::string& title) override;
  Result<std::string> title(const std::string& label) const override;
  Status setFullscreen(const std::string& label, bool fullscreen) override;
  Result<bool> isFullscreen(const std::string& label) const override;
  // ProcessControl
  void exit(int code) override;
  void restart() override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  const bridge::Router* router_ = nullptr;
  std::function<Status()> setupHook_;
  std::function<void(const std::string&)> openExternally_;
};

}  // namespace vorena::platform
