// The installer on Linux: the application folder is swapped by two renames on one file system;
// a folder this user may not write is swapped by the swap helper through pkexec, from a staging
// folder of the user's.
#include "platform/linux/installer_linux.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>

#include "platform/posix/spawn.hpp"
#include "platform/private_files.hpp"

namespace vorena::platform {

namespace fs = std::filesystem;

namespace {

// Taken before any update can rename the folder: /proc/self/exe follows the moved file.
InstallLocation readAtStart() {
  // An unreadable link gives an empty location, which callers must test for: execSelf() skips the
  // installed program when the folder is empty.
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return {exe.parent_path(), exe.filename().string()};
}

// Initialised before main() runs, so no update of this process can come first.
const InstallLocation kAtStart = readAtStart();

// A read-only file system is no question of rights: elevating would not help.
ErrorCode writeRefusal(int error) {
  // Forbidden is kept for missing rights, the one case that elevation can cure. EROFS, for
  // example, falls through to Failed.
  if (error == EACCES || error == EPERM) return ErrorCode::Forbidden;
  if (error == ENOSPC || error == EDQUOT) return ErrorCode::StorageFull;
  return ErrorCode::Failed;
}

// Must return the errno and not a bool, because stage() turns the value into both an error code
// and a message.
int accessForWriting(const fs::path& p) { return ::access(p.c_str(), W_OK) == 0 ? 0 : errno; }

fs::path defaultUserStaging() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  // A relative XDG_CACHE_HOME is ignored. With HOME=/home/u and no usable cache variable, the
  // result is /home/u/.cache/com.vorena.desktop/updates.
  fs::path base = cache && *cache == '/' ? fs::path(cache) : fs::path(home ? home : "/nonexistent") / ".cache";
  return base / "com.vorena.desktop" / "updates";
}

Result<fs::path> makeTempFolder(const fs::path& pattern) {
  // mkdtemp() overwrites the X's in place, so it needs a writable copy, which then holds the real
  // name.
  std::string text = pattern.string();
  if (!::mkdtemp(text.data()))
    return Error{writeRefusal(errno), "the update cannot be staged: " + pattern.parent_path().string() + ": " + std::strerror(errno)};
  return fs::path(text);
}

Status writePrivateFile(const fs::path& path, std::string_view bytes) {
  // O_EXCL refuses a name that already exists, so a staging folder can receive each file only
  // once.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Error{errnoCode(errno), "the update cannot be staged: " + path.string() + ": " + std::strerror(errno)};
  size_t done = 0;
  // write() may take only part of the data: if 60 of 100 bytes go through, the next turn starts at
  // offset 60 with 40 left. An interrupted call is simply repeated.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved first because close() may change errno.
      const int error = errno;
      ::close(fd);
      return Error{errnoCode(error), "the update cannot be staged: " + path.string() + ": " + std::strerror(error)};
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(fd) != 0) return Error{errnoCode(errno), "the update cannot be staged: " + std::string(std::strerror(errno))};
  return okStatus();
}

const std::string kDeclined =
    "Mise à jour annulée: les droits d'administrateur n'ont pas été accordés. Rien n'a été modifié; la mise à jour "
    "sera proposée de nouveau au prochain démarrage.";

class LinuxInstaller final : public Installer {
 public:
  explicit LinuxInstaller(LinuxInstallerOptions options) : options_(std::move(options)) {
    // Filled in once here, so that stage() can call it without a test; calling an empty
    // std::function would throw.
    if (!options_.writeAccess) options_.writeAccess = accessForWriting;
    if (options_.userStaging.empty()) options_.userStaging = defaultUserStaging();
  }

  Result<fs::path> stage(const InstallLocation& place) override {
    // Only a folder that elevate() has recorded on this same object takes this branch. For the
    // others a refusal is returned as an error, and stage() never switches over by itself.
    if (elevated(place)) {
      // The user's own cache: private, like everything the app writes.
      if (Status made = makePrivateDir(options_.userStaging); !made)
        return Error{made.code(), "the update cannot be staged: " + options_.userStaging.string() + ": " + made.error()};
      return makeTempFolder(options_.userStaging / "update-XXXXXX");
    }
    const fs::path parent = place.folder.parent_path();
    // The parent is checked as well, since the renames change its entries. The first refusal
    // decides the answer: EACCES on /opt gives Forbidden before /opt/app is looked at.
    for (const fs::path& p : {parent, place.folder})
      if (int error = options_.writeAccess(p); error != 0)
        return Error{writeRefusal(error), "the application folder cannot be written: " + p.string() + ": " + std::strerror(error)};
    // Beside the application folder, so that the swap is a rename on one file system.
    auto staging = makeTempFolder(parent / ("." + place.folder.filename().string() + ".new-XXXXXX"));
    // mkdtemp() creates the folder with mode 0700, which would shut out other accounts once it is
    // renamed into place.
    if (staging) ::chmod(staging.value().c_str(), 0755);  // an installed program is everyone's to run
    return staging;
  }

  Status swap(const InstallLocation& place, const StagedUpdate& update, const fs::path& previous) override {
    if (elevated(place)) return swapAsAdministrator(place, update, previous);
    std::error_code ec;
    // A leftover previous version must go first, as rename() cannot replace a folder that has
    // content. The error code is ignored because the check that follows decides.
    fs::remove_all(previous, ec);
    if (fs::exists(previous))
      return Error{ErrorCode::Failed, "the previous version's folder cannot be removed: " + previous.string()};
    // From here until the second rename succeeds, nothing exists at the application's path, so no
    // other work belongs between the two.
    if (::rename(place.folder.c_str(), previous.c_str()) != 0)
      return Error{writeRefusal(errno), "the application folder cannot be moved: " + std::string(std::strerror(errno))};
    if (::rename(update.fresh.c_str(), place.folder.c_str()) != 0) {
      // Kept before the old folder is moved back, since that rename may overwrite errno and the
      // message must give the first cause.
      const int error = errno;
      ::rename(previous.c_str(), place.folder.c_str());
      return Error{writeRefusal(error), "the new version cannot be moved into place: " + std::string(std::strerror(error))};
    }
    return okStatus();
  }

  Status elevate(const InstallLocation& place) override {
    // Asks for no consent yet: it checks that the helper is there and records the folder, and the
    // prompt comes with swap(). lstat() does not follow links, so a symbolic link in the helper's
    // place is refused.
    const fs::path helper = place.folder / kSwapHelperName;
    struct stat st {};
    if (::lstat(helper.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0)
      return Error{ErrorCode::Unavailable,
                   "Mise à jour impossible: le dossier de l'application (" + place.folder.string() +
                       ") ne peut être modifié qu'avec les droits d'administrateur, et le programme qui fait cet échange (" +
                       kSwapHelperName + ") n'y est pas installé."};
    std::lock_guard lock(mutex_);
    // Matched by exact path and kept for the life of this object, so stage() and swap() must be
    // given the folder in the same spelling.
    elevated_.insert(place.folder);
    return okStatus();
  }

  bool packageManaged(const InstallLocation& place) override {
    std::error_code ec;
    // With the error code overload, a mark that is absent or cannot be examined counts as false
    // instead of throwing.
    return fs::is_regular_file(place.folder / kPackageManagedMark, ec);
  }

 private:
  bool elevated(const InstallLocation& place) {
    // The mutex is not recursive, so this must not be called while it is held.
    std::lock_guard lock(mutex_);
    return elevated_.count(place.folder) > 0;
  }

  // The helper verifies the signature and unpacks the archive again, as the administrator: the
  // staging folder is the user's, so nothing in it proves anything to the helper.
  Status swapAsAdministrator(const InstallLocation& place, const StagedUpdate& update, const fs::path& previous) {
    fs::path expected = place.folder;
    // Appends to the name without a separator: /opt/app becomes /opt/app.old. The helper is never
    // told `previous`, hence the comparison.
    expected += ".old";
    if (previous != expected)
      return Error{ErrorCode::InvalidArgument, "the swap helper keeps the previous version in " + expected.string()};
    // Both files must be complete before the helper starts, as it receives only the staging
    // folder's path.
    if (Status s = writePrivateFile(update.staging / kStagedArchiveName, update.archive); !s) return s;
    if (Status s = writePrivateFile(update.staging / kStagedSignatureName, update.signature); !s) return s;
    posix::Command command{options_.elevator,
                           {(place.folder / kSwapHelperName).string(), update.staging.string(), place.folder.string()},
                           {}};
    posix::Run run = posix::run(command, {});
    if (run.failedAt == posix::Run::Stage::Start)
      return Error{ErrorCode::Unavailable,
                   "Mise à jour impossible: le programme " + options_.elevator +
                       ", qui demande les droits d'administrateur, ne peut pas être lancé: " + std::strerror(run.error)};
    // Must come before WEXITSTATUS, which means something only for a process that exited by itself
    // and not for one ended by a signal.
    if (run.failedAt != posix::Run::Stage::Done || !WIFEXITED(run.status))
      return Error{ErrorCode::Failed, "Mise à jour impossible: l'échange du dossier de l'application s'est interrompu."};
    switch (int code = WEXITSTATUS(run.status)) {
      case swap_exit::kDone: return okStatus();
      // These two come from the elevator, so the helper's own codes must stay clear of them.
      case 126:
      case 127: return Error{ErrorCode::Forbidden, kDeclined};
      case swap_exit::kRefusedRequest:
      case swap_exit::kRefusedArchive:
        return Error{ErrorCode::InvalidArgument, "Mise à jour refusée par le programme d'échange: " + firstLine(run.err)};
      // Includes kFailed, shown as "code 4" with the first line of the helper's error output.
      default:
        return Error{ErrorCode::Failed, "Mise à jour impossible: l'échange du dossier de l'application a échoué (code " +
                                            std::to_string(code) + "): " + firstLine(run.err)};
    }
  }

  // Without a newline find() gives npos, and the whole text is returned.
  static std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

  LinuxInstallerOptions options_;
  std::mutex mutex_;
  // Guarded by mutex_; options_ needs no lock because it is not changed after construction.
  std::set<fs::path> elevated_;
};

}  // namespace

InstallLocation runningInstallLocation() { return kAtStart; }

std::unique_ptr<Installer> makeLinuxInstaller(LinuxInstallerOptions options) {
  return std::make_unique<LinuxInstaller>(std::move(options));
}

Installer& systemInstaller() {
  // Built on the first call and shared by the whole process, so a folder recorded by elevate() is
  // known to every later caller.
  static const std::unique_ptr<Installer> installer = makeLinuxInstaller();
  return *installer;
}

}  // namespace vorena::platform
