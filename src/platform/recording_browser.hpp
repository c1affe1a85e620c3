#pragma once
// Stands in for the system's browser in tests: remembers each address and, when told to, acts
// on it (tests make it load the address); without an action it refuses, so no sign-in waits.
// Thread-safe; set `onOpen` before the first call.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/browser.hpp"

namespace vorena::platform {

class RecordingBrowser final : public BrowserOpener {
 public:
  Status open(const std::string& url) override {
    std::function<Status(const std::string&)> action;
    {
      std::lock_guard lock(mutex_);
      opened_.push_back(url);
      action = onOpen;
    }
    return action ? action(url) : Status(Error{ErrorCode::Unavailable, "aucun navigateur dans les tests"});
  }
  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  std::function<Status(const std::string&)> onOpen;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
};

}  // namespace vorena::platform
