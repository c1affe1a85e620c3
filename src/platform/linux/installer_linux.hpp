#pragma once
// The Linux installer, built with the parts that tests replace: whether a folder may be written,
// where a protected folder's update is staged, and the program that asks for an administrator's
// consent. Same threading rule as platform::Installer.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/installer.hpp"

namespace vorena::platform {

struct LinuxInstallerOptions {
  // 0 when this user may write the folder, the errno that says why not otherwise. Default: access(2).
  std::function<int(const std::filesystem::path&)> writeAccess;
  // A folder of this user's where an update of a protected folder waits for the administrator's
  // swap. Default: $XDG_CACHE_HOME (or ~/.cache)/com.vorena.desktop/updates.
  std::filesystem::path userStaging;
  // Runs its arguments as the administrator once the consent is given; looked up on PATH.
  // Exits 126 when the prompt is dismissed and 127 when the consent is refused.
  std::string elevator = "pkexec";
};

std::unique_ptr<Installer> makeLinuxInstaller(LinuxInstallerOptions options = {});

// What the installer leaves in the staging folder for the swap helper: the archive, and its
// signature as StagedUpdate holds it.
inline constexpr const char* kStagedArchiveName = "update.tar.gz";
inline constexpr const char* kStagedSignatureName = "update.tar.gz.minisig.b64";

// The swap helper's answers (its exit status), which the installer turns into French texts.
namespace swap_exit {
inline constexpr int kDone = 0;
inline constexpr int kRefusedRequest = 2;  // arguments, paths, links, a folder the package manager owns
inline constexpr int kRefusedArchive = 3;  // signature, version, platform, content
inline constexpr int kFailed = 4;          // the swap itself; the application folder is as it was
}  // namespace swap_exit

}  // namespace vorena::platform
