#pragma once
// Per-user folders of the application. Computed, never created here: each user of a
// folder creates it when it first writes. Safe from any thread; the answer depends only on
// the environment at start-up.
#include <filesystem>

namespace vorena::platform {

struct AppDirs {
  std::filesystem::path config;  // database file lives here
  std::filesystem::path data;    // media cache, webview storage
  std::filesystem::path logs;

  std::filesystem::path mediaRoot() const { return data / "vorena" / "media"; }
};

// The current user's folders for `identifier`, honouring the platform's conventions.
AppDirs appDirs(const std::string& identifier);

}  // namespace vorena::platform
