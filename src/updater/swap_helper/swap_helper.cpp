// vorena-update-swap STAGED_FOLDER APPLICATION_FOLDER SHA256
//
// Run as the administrator through pkexec, it does one thing: puts the update archive waiting in
// STAGED_FOLDER/update.tar.gz in place of APPLICATION_FOLDER, which must be the folder this
// program is installed in. The archive must have the SHA-256 handed over by the application that
// verified its signature; it is unpacked again here with the updater's own rules (no link
// leading outside, no special file, modes 0755/0644). The previous version is kept as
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

#include "platform/installer.hpp"
#include "platform/linux/installer_linux.hpp"
#include "updater/install.hpp"

namespace fs = std::filesystem;
namespace swap_exit = vorena::platform::swap_exit;

namespace {

constexpr off_t kMaxArchiveBytes = 200ll * 1024 * 1024;

[[noreturn]] void stop(int status, const std::string& why) {
  std::fprintf(stderr, "vorena-update-swap: %s\n", why.c_str());
  std::exit(status);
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

std::string readArchive(const fs::path& path) {
  // O_NOFOLLOW: the staged folder is the user's, the archive in it must be a plain file.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) stop(swap_exit::kRefusedRequest, "the archive cannot be opened (a link?): " + path.string() + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) stop(swap_exit::kRefusedRequest, "the archive is not a plain file: " + path.string());
  if (st.st_size > kMaxArchiveBytes) stop(swap_exit::kRefusedArchive, "the archive is too large");
  std::string bytes;
  char block[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) stop(swap_exit::kRefusedArchive, "the archive cannot be read: " + std::string(std::strerror(errno)));
    if (n == 0) break;
    bytes.append(block, static_cast<size_t>(n));
    if (bytes.size() > static_cast<size_t>(kMaxArchiveBytes)) stop(swap_exit::kRefusedArchive, "the archive is too large");
  }
  ::close(fd);
  return bytes;
}

bool isDigest(const std::string& d) {
  return d.size() == 64 && d.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  ::umask(022);
  if (argc != 4) stop(swap_exit::kRefusedRequest, "usage: vorena-update-swap STAGED_FOLDER APPLICATION_FOLDER SHA256");
  const std::string staged = argv[1], application = argv[2], digest = argv[3];

  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) stop(swap_exit::kFailed, "this program's own folder is unknown: " + ec.message());
  requireRealFolder(application, "the application folder");
  if (fs::path(application) != self.parent_path())
    stop(swap_exit::kRefusedRequest, "the application folder is not the one this program is installed in: " + application);
  requireRealFolder(staged, "the staged folder");
  if (within(application, staged) || within(staged, application) || staged == application)
    stop(swap_exit::kRefusedRequest, "the staged folder and the application folder overlap");
  if (!isDigest(digest)) stop(swap_exit::kRefusedRequest, "the digest is not a SHA-256 in lowercase hex");

  const std::string archive = readArchive(fs::path(staged) / "update.tar.gz");
  if (vorena::updater::sha256Hex(archive) != digest) stop(swap_exit::kRefusedArchive, "the archive's digest is not the one handed over");

  const fs::path place(application);
  std::string pattern = (place.parent_path() / ("." + place.filename().string() + ".new-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) stop(swap_exit::kFailed, "no room beside the application folder: " + std::string(std::strerror(errno)));
  const fs::path fresh(pattern);
  ::chmod(fresh.c_str(), 0755);
  auto fail = [&](int status, const std::string& why) {
    fs::remove_all(fresh, ec);
    stop(status, why);
  };
  if (auto s = vorena::updater::unpackArchive(archive, fresh); !s) fail(swap_exit::kRefusedArchive, s.error());
  // The archive holds the application folder itself, or only its content.
  fs::path incoming = fresh;
  struct stat st {};
  if (::lstat((fresh / place.filename()).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) incoming = fresh / place.filename();

  fs::path previous = place;
  previous += ".old";
  fs::remove_all(previous, ec);
  if (fs::exists(fs::symlink_status(previous, ec))) fail(swap_exit::kFailed, "the previous version's folder cannot be removed");
  if (::rename(place.c_str(), previous.c_str()) != 0) fail(swap_exit::kFailed, "the application folder cannot be moved: " + std::string(std::strerror(errno)));
  if (::rename(incoming.c_str(), place.c_str()) != 0) {
    const int error = errno;
    ::rename(previous.c_str(), place.c_str());
    fail(swap_exit::kFailed, "the new version cannot be moved into place: " + std::string(std::strerror(error)));
  }
  fs::remove_all(fresh, ec);  // only left when the archive held the folder itself
  return swap_exit::kDone;
}
