#pragma once
// Where the running program is installed, and the operating system's part of installing an update
// there: making room for the new version, putting it in place of the old one, and obtaining the
// rights to do so when the user lacks them. What goes into the new folder (unpacking, checks) is
// the updater's portable work between `stage` and `swap`.
//
// The installer's calls do blocking file work: call them from a worker thread, one install at a
// time per application folder. The location is read once, when the process starts, so that it
// still names the installed location after an update has moved the running files aside.
#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace vorena::platform {

struct InstallLocation {
  std::filesystem::path folder;  // e.g. <prefix>/lib/vorena-desktop (build/bin when run from the build)
  std::string executable;        // the program's file name in it
};

InstallLocation runningInstallLocation();

// folder / executable.
inline std::filesystem::path installedProgram(const InstallLocation& l) { return l.folder / l.executable; }

class Installer {
 public:
  virtual ~Installer() = default;

  // A new, empty folder for the next version, from which `swap` can move it into `place` (beside
  // it, on its file system); the caller removes it when done. Forbidden when this user may not
  // replace the application folder: `elevate` first, then stage again.
  virtual Result<std::filesystem::path> stage(const InstallLocation& place) = 0;

  // Puts `fresh` (inside the staging folder) in place of the application folder, which becomes
  // `previous` (left for the caller to remove later). Any failure leaves the application folder
  // as it was.
  virtual Status swap(const InstallLocation& place, const std::filesystem::path& fresh,
                      const std::filesystem::path& previous) = 0;

  // Obtains the rights to replace an application folder this user may not write (an
  // administrator's consent), for the `stage` and `swap` that follow. A refusal, or a system
  // where this build cannot ask, fails with the French text shown to the user.
  virtual Status elevate(const InstallLocation& place) = 0;
};

// This system's installer; lives for the whole process.
Installer& systemInstaller();

}  // namespace vorena::platform
