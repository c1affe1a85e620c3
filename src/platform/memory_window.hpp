#pragma once
// The main window held in memory, for the test harnesses: it remembers its title and full
// screen, which takes effect at once as under a window manager that always agrees. Only the
// label "main" names a window. Thread-safe.
#include <mutex>
#include <string>

#include "platform/window.hpp"

namespace vorena::platform {

class MemoryWindow final : public WindowControl {
 public:
  Status setTitle(const std::string& label, const std::string& title) override {
    if (label != kLabel) return missing(label);
    std::lock_guard lock(mutex_);
    title_ = title;
    return okStatus();
  }
  Result<std::string> title(const std::string& label) const override {
    if (label != kLabel) return missing(label);
    return shownTitle();
  }
  Status setFullscreen(const std::string& label, bool on) override {
    if (label != kLabel) return missing(label);
    std::lock_guard lock(mutex_);
    fullscreen_ = on;
    return okStatus();
  }
  Result<bool> isFullscreen(const std::string& label) const override {
    if (label != kLabel) return missing(label);
    return shownFullscreen();
  }

  std::string shownTitle() const {
    std::lock_guard lock(mutex_);
    return title_;
  }
  bool shownFullscreen() const {
    std::lock_guard lock(mutex_);
    return fullscreen_;
  }

 private:
  static constexpr const char* kLabel = "main";
  static Error missing(const std::string& label) { return Error{ErrorCode::NotFound, "Fenêtre introuvable: " + label}; }

  mutable std::mutex mutex_;
  std::string title_ = "Vorena Desktop";
  bool fullscreen_ = false;
};

}  // namespace vorena::platform
