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
#include <string_view>

#include "base/result.hpp"

namespace vorena::platform {

struct InstallLocation {
  std::filesystem::path folder;  // e.g. /usr/lib/vorena-desktop (build/bin when run from the build)
  std::string executable;        // the program's file name in it
};

InstallLocation runningInstallLocation();

// folder / executable.
inline std::filesystem::path installedProgram(const InstallLocation& l) { return l.folder / l.executable; }

// The application's program, and the program that swaps a staged update in with an
// administrator's rights, both in the application folder of every release.
inline constexpr const char* kProgramName = "vorena-desktop";
inline constexpr const char* kSwapHelperName = "vorena-update-swap";

// What `swap` puts in place: the folder `stage` gave, the unpacked and checked new application
// folder inside it, and the verified archive it came from with its signature (Base64 of the
// Minisign signature file, as the release carries it), for a swap that has to verify and unpack
// it again under other rights.
struct StagedUpdate {
  std::filesystem::path staging;
  std::filesystem::path fresh;
  std::string_view archive;
  std::string signature;
};

class Installer {
 public:
  virtual ~Installer() = default;

  // A new, empty folder for the next version; the caller removes it when done. Forbidden when
  // this user may not replace the application folder: `elevate` first, then stage again.
  virtual Result<std::filesystem::path> stage(const InstallLocation& place) = 0;

  // Puts the update in place of the application folder, which becomes `previous` (left for the
  // caller to remove later). Any failure leaves the application folder as it was. After an
  // `elevate`, an administrator's consent may be asked here: when it is not given, the swap
  // fails with Forbidden and the French text shown to the user.
  virtual Status swap(const InstallLocation& place, const StagedUpdate& update,
                      const std::filesystem::path& previous) = 0;

  // Prepares the `stage` and `swap` that follow to replace an application folder this user may
  // not write, with an administrator's consent. A consent refused here fails with Forbidden; a
  // system where this build cannot ask fails with another code; both with the French text shown
  // to the user.
  virtual Status elevate(const InstallLocation& place) = 0;

  // True when the system's package manager installed the application folder: its updates come
  // from there, and replacing the folder would go behind the package manager's back.
  virtual bool packageManaged(const InstallLocation& place) = 0;
};

// The file the package puts in the application folder to say that the package manager owns it.
inline constexpr const char* kPackageManagedMark = "package-managed";

// This system's installer; lives for the whole process.
Installer& systemInstaller();

}  // namespace vorena::platform
