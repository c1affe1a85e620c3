#pragma once
// What commands may ask of the application's windows. Called on the main thread only.
#include <string>

#include "bridge/result.hpp"

namespace vorena::platform {

class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual Status setTitle(const std::string& label, const std::string& title) = 0;
  virtual Result<std::string> title(const std::string& label) const = 0;
};

}  // namespace vorena::platform
