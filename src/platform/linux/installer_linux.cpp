#include "platform/installer.hpp"

#include <system_error>

namespace vorena::platform {

namespace {

// Taken before any update can rename the folder: /proc/self/exe follows the moved file.
InstallLocation readAtStart() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return {exe.parent_path(), exe.filename().string()};
}

const InstallLocation kAtStart = readAtStart();

}  // namespace

InstallLocation runningInstallLocation() { return kAtStart; }

}  // namespace vorena::platform
