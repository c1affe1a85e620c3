#pragma once
// The Linux shell: GTK main window, WebKit webview, and the glue of the app and asset schemes,
// the navigation policy, the page's messages, automation and signals. Everything here runs on
// the GTK main thread except `mainPoster`, which any thread may call.
#include <functional>
#include <memory>
#include <string>

#include <spdlog/logger.h>

#include "platform/dirs.hpp"
#include "platform/shell.hpp"

namespace vorena::platform {

class GtkShell final : public Shell {
 public:
  GtkShell(ShellConfig config, AppDirs dirs, std::shared_ptr<spdlog::logger> log,
           ShellOptions options);
  ~GtkShell() override;

  MainPoster mainPoster() override;
  void setPageMessages(PageMessages* messages) override { messages_ = messages; }
  void setSetupHook(std::function<Status()> hook) override { setupHook_ = std::move(hook); }
  void setExternalOpener(std::function<void(const std::string& url)> open) override { openExternally_ = std::move(open); }
  Status build() override;
  int run() override;

  Status setTitle(const std::string& label, const std::string& title) override;
  Result<std::string> title(const std::string& label) const override;
  Status setFullscreen(const std::string& label, bool fullscreen) override;
  Result<bool> isFullscreen(const std::string& label) const override;
  void chooseSavePath(SaveRequest request, SavePathDone done) override;
  void exit(int code) override;
  void restart() override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  PageMessages* messages_ = nullptr;
  std::function<Status()> setupHook_;
  std::function<void(const std::string&)> openExternally_;
};

}  // namespace vorena::platform
