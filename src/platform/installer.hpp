#pragma once
// Where the running program is installed: the application folder that an update replaces and
// from which a restart starts the program again. Read once, when the process starts, so that it
// still names the installed location after an update has moved the running files aside.
#include <filesystem>
#include <string>

namespace vorena::platform {

struct InstallLocation {
  std::filesystem::path folder;  // e.g. <prefix>/lib/vorena-desktop (build/bin when run from the build)
  std::string executable;        // the program's file name in it
};

InstallLocation runningInstallLocation();

// folder / executable.
inline std::filesystem::path installedProgram(const InstallLocation& l) { return l.folder / l.executable; }

}  // namespace vorena::platform
