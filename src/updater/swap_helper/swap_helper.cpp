// vorena-update-swap STAGED_FOLDER APPLICATION_FOLDER
//
// Run as the administrator through pkexec, it does one thing: puts the update waiting in
// STAGED_FOLDER in place of APPLICATION_FOLDER, which must be the folder this program is installed
// in, and not one the package manager owns. The staged folder is the caller's and proves nothing:
// its archive (update.tar.gz) must carry a Minisign signature by this build's release key
// (update.tar.gz.minisig.b64, Base64 of the signature file) whose trusted comment names a version
// above this program's own, for this platform. The archive is then unpacked again with the
// updater's own rules and limits (no link leading outside, no special file, modes 0755/0644), and
// what it unpacks to must hold the application and this program. The previous version is kept as
// APPLICATION_FOLDER.old until the next swap. Exit statuses: platform::swap_exit; a reason on
// standard error. Single-threaded.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "build_config.hpp"
#include "platform/installer.hpp"
#include "platform/linux/installer_linux.hpp"
#include "updater/install.hpp"
#include "updater/minisign.hpp"
#include "updater/release.hpp"

namespace fs = std::filesystem;
namespace platform = vorena::platform;
namespace swap_exit = vorena::platform::swap_exit;
namespace updater = vorena::updater;

namespace {

// A signature file is a few hundred bytes.
constexpr off_t kMaxSignatureBytes = 64 * 1024;

[[noreturn]] void stop(int status, const std::string& why) {
  std::fprintf(stderr, "vorena-update-swap: %s\n", why.c_str());
  std::exit(status);
}

// The key releases are signed with; the caller never chooses it.
std::string releaseKey() {
#ifdef VORENA_TEST_OVERRIDES
  // Builds for tests only, as the application itself: a test update server's key.
  if (const char* key = std::getenv("VORENA_UPDATER_PUBKEY"); key && *key) return key;
#endif
  return vorena::build::kUpdaterPubkey;
}

// Absolute, written plainly ("..", "." and doubled or trailing slashes refused), and the real
// folder: no link anywhere along it.
void requireRealFolder(const std::string& text, const char* what) {
  const fs::path p(text);
  if (!p.is_absolute() || p.lexically_normal().string() != text || p == p.root_path())
    stop(swap_exit::kRefusedRequest, std::string(what) + " is not a plain absolute path: " + text);
  struct stat st {};
  if (::lstat(text.c_str(), &st) != 0) stop(swap_exit::kRefusedRequest, std::string(what) + ": " + text + ": " + std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) stop(swap_exit::kRefusedRequest, std::string(what) + " is not a folder (or is a link): " + text);
  std::error_code ec;
  if (fs::canonical(p, ec) != p || ec) stop(swap_exit::kRefusedRequest, std::string(what) + " goes through a link: " + text);
}

bool within(const fs::path& outer, const fs::path& inner) {
  const fs::path rel = inner.lexically_relative(outer);
  return !rel.empty() && *rel.begin() != "..";
}

// Read once into memory: what is checked is what is unpacked, whatever the caller does to the
// file meanwhile.
std::string readStagedFile(const fs::path& path, off_t maxBytes) {
  // O_NOFOLLOW: the staged folder is the user's, the file in it must be a plain one.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) stop(swap_exit::kRefusedArchive, "the update is not all there: no " + path.string());
  if (fd < 0) stop(swap_exit::kRefusedRequest, "the staged file cannot be opened (a link?): " + path.string() + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) stop(swap_exit::kRefusedRequest, "the staged file is not a plain file: " + path.string());
  if (st.st_size > maxBytes) stop(swap_exit::kRefusedArchive, "the staged file is too large: " + path.string());
  std::string bytes;
  char block[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) stop(swap_exit::kRefusedArchive, "the staged file cannot be read: " + path.string() + ": " + std::strerror(errno));
    if (n == 0) break;
    bytes.append(block, static_cast<size_t>(n));
    if (bytes.size() > static_cast<size_t>(maxBytes)) stop(swap_exit::kRefusedArchive, "the staged file is too large: " + path.string());
  }
  ::close(fd);
  return bytes;
}

// The archive as the updater accepts it: signed with the release key, as a version above this
// program's own (the version installed here), for this platform.
void requireSignedRelease(const std::string& archive, const std::string& signature) {
  const std::string key = releaseKey();
  if (key.empty()) stop(swap_exit::kFailed, "this build has no update key");
  if (auto s = updater::verifyMinisign(archive, signature, key); !s) stop(swap_exit::kRefusedArchive, s.error());
  auto comment = updater::trustedComment(signature, key);
  if (!comment) stop(swap_exit::kRefusedArchive, comment.error());
  if (auto version = updater::signedVersion(comment.value(), vorena::build::kVersion); !version)
    stop(swap_exit::kRefusedArchive, version.error());
}

}  // namespace

int main(int argc, char** argv) {
  ::umask(022);
  if (argc != 3) stop(swap_exit::kRefusedRequest, "usage: vorena-update-swap STAGED_FOLDER APPLICATION_FOLDER");
  const std::string staged = argv[1], application = argv[2];

  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) stop(swap_exit::kFailed, "this program's own folder is unknown: " + ec.message());
  requireRealFolder(application, "the application folder");
  if (fs::path(application) != self.parent_path())
    stop(swap_exit::kRefusedRequest, "the application folder is not the one this program is installed in: " + application);
  // Its updates come from the package manager; a swap would go behind its back.
  if (fs::exists(fs::symlink_status(fs::path(application) / platform::kPackageManagedMark, ec)))
    stop(swap_exit::kRefusedRequest, "the package manager owns the application folder: " + application);
  requireRealFolder(staged, "the staged folder");
  if (within(application, staged) || within(staged, application) || staged == application)
    stop(swap_exit::kRefusedRequest, "the staged folder and the application folder overlap");

  const std::string archive =
      readStagedFile(fs::path(staged) / platform::kStagedArchiveName, static_cast<off_t>(updater::kMaxArchiveBytes));
  const std::string signature = readStagedFile(fs::path(staged) / platform::kStagedSignatureName, kMaxSignatureBytes);
  requireSignedRelease(archive, signature);

  const fs::path place(application);
  std::string pattern = (place.parent_path() / ("." + place.filename().string() + ".new-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) stop(swap_exit::kFailed, "no room beside the application folder: " + std::string(std::strerror(errno)));
  const fs::path fresh(pattern);
  ::chmod(fresh.c_str(), 0755);
  auto fail = [&](int status, const std::string& why) {
    fs::remove_all(fresh, ec);
    stop(status, why);
  };
  if (auto s = updater::unpackArchive(archive, fresh); !s) fail(swap_exit::kRefusedArchive, s.error());
  // The next update of this folder needs this program in it as much as the application.
  auto incoming = updater::unpackedFolder(fresh, place.filename().string(), {platform::kProgramName, platform::kSwapHelperName});
  if (!incoming) fail(swap_exit::kRefusedArchive, incoming.error());

  fs::path previous = place;
  previous += ".old";
  fs::remove_all(previous, ec);
  if (fs::exists(fs::symlink_status(previous, ec))) fail(swap_exit::kFailed, "the previous version's folder cannot be removed");
  if (::rename(place.c_str(), previous.c_str()) != 0) fail(swap_exit::kFailed, "the application folder cannot be moved: " + std::string(std::strerror(errno)));
  if (::rename(incoming.value().c_str(), place.c_str()) != 0) {
    const int error = errno;
    ::rename(previous.c_str(), place.c_str());
    fail(swap_exit::kFailed, "the new version cannot be moved into place: " + std::string(std::strerror(error)));
  }
  fs::remove_all(fresh, ec);  // only left when the archive held the folder itself
  return swap_exit::kDone;
}
