#pragma once
// Handing an address to the user's default browser. Called from worker threads.
#include <string>

#include "base/result.hpp"

namespace vorena::platform {

class BrowserOpener {
 public:
  virtual ~BrowserOpener() = default;
  // Error: the opener's own text (the caller adds its French prefix); Unavailable when no browser
  // could be started.
  virtual Status open(const std::string& url) = 0;
};

// The system's opener: xdg-open on Linux (which honours $BROWSER), /usr/bin/open on macOS.
class SystemBrowserOpener final : public BrowserOpener {
 public:
  Status open(const std::string& url) override;
};

}  // namespace vorena::platform
