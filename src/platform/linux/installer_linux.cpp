// The installer on Linux: the application folder is swapped by two renames on one file system,
// and this build cannot yet ask for an administrator's rights.
#include "platform/installer.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace vorena::platform {

namespace fs = std::filesystem;

namespace {

// Taken before any update can rename the folder: /proc/self/exe follows the moved file.
InstallLocation readAtStart() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return {exe.parent_path(), exe.filename().string()};
}

const InstallLocation kAtStart = readAtStart();

std::string sysError() { return std::strerror(errno); }

// A read-only file system is no question of rights: elevating would not help.
ErrorCode writeRefusal(int error) {
  if (error == EACCES || error == EPERM) return ErrorCode::Forbidden;
  if (error == ENOSPC || error == EDQUOT) return ErrorCode::StorageFull;
  return ErrorCode::Failed;
}

class LinuxInstaller final : public Installer {
 public:
  Result<fs::path> stage(const InstallLocation& place) override {
    const fs::path parent = place.folder.parent_path();
    if (::access(parent.c_str(), W_OK) != 0 || ::access(place.folder.c_str(), W_OK) != 0)
      return Error{writeRefusal(errno), "the application folder cannot be written: " + place.folder.string() + ": " + sysError()};
    // Beside the application folder, so that the swap is a rename on one file system.
    std::string pattern = (parent / ("." + place.folder.filename().string() + ".new-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
      return Error{writeRefusal(errno), "the application folder cannot be written: " + parent.string() + ": " + sysError()};
    ::chmod(pattern.c_str(), 0755);  // an installed program is everyone's to run
    return fs::path(pattern);
  }

  Status swap(const InstallLocation& place, const fs::path& fresh, const fs::path& previous) override {
    std::error_code ec;
    fs::remove_all(previous, ec);
    if (fs::exists(previous))
      return Error{ErrorCode::Failed, "the previous version's folder cannot be removed: " + previous.string()};
    if (::rename(place.folder.c_str(), previous.c_str()) != 0)
      return Error{writeRefusal(errno), "the application folder cannot be moved: " + sysError()};
    if (::rename(fresh.c_str(), place.folder.c_str()) != 0) {
      const int error = errno;
      ::rename(previous.c_str(), place.folder.c_str());
      return Error{writeRefusal(error), "the new version cannot be moved into place: " + std::string(std::strerror(error))};
    }
    return okStatus();
  }

  Status elevate(const InstallLocation& place) override {
    return Error{ErrorCode::Unavailable,
                 "Mise à jour impossible: le dossier de l'application (" + place.folder.string() +
                     ") ne peut être modifié qu'avec les droits d'administrateur, que cette version ne sait pas "
                     "encore demander."};
  }
};

}  // namespace

InstallLocation runningInstallLocation() { return kAtStart; }

Installer& systemInstaller() {
  static LinuxInstaller installer;
  return installer;
}

}  // namespace vorena::platform
