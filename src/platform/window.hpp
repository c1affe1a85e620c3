#pragma once
// What commands may ask of the application's windows. Called on the main thread only.
// A `label` that names no open window yields "Fenêtre introuvable: <label>".
#include <string>

#include "base/result.hpp"

namespace vorena::platform {

// The application's main window.
struct WindowSettings {
  std::string label = "main";
  std::string page = "index.html";  // the stored UI's start page
  std::string title = "Vorena Desktop";
  int width = 1280, height = 800;
  int minWidth = 900, minHeight = 600;
};

class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual Status setTitle(const std::string& label, const std::string& title) = 0;
  virtual Result<std::string> title(const std::string& label) const = 0;
  // Asks the window system to enter (true) or leave (false) full screen. The change may land
  // later, or never when the window system refuses; `isFullscreen` reports the actual state.
  virtual Status setFullscreen(const std::string& label, bool fullscreen) = 0;
  virtual Result<bool> isFullscreen(const std::string& label) const = 0;
};

}  // namespace vorena::platform
