#include "platform/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "base/system_text.hpp"

namespace vorena::platform {

namespace fs = std::filesystem;

namespace {


bool isInside(const fs::path& candidate, const fs::path& root) {
  auto r = root.begin(), c = candidate.begin();
  for (; r != root.end(); ++r, ++c)
    if (c == candidate.end() || *r != *c) return false;
  return true;
}

// lstat, then chmod only what is not a link: the entry was just seen not to be one, and only
// the user can write in these folders, so it cannot be swapped for a link in between.
void tighten(const fs::path& path, TightenReport& report) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) report.failures.push_back(path.string() + ": " + systemText(errno));
    return;
  }
  if (S_ISLNK(st.st_mode)) return;
  const mode_t wanted = S_ISDIR(st.st_mode) ? kPrivateDirMode : kPrivateFileMode;
  if ((st.st_mode & 07777) == wanted) return;
  if (::chmod(path.c_str(), wanted) != 0) {
    report.failures.push_back(path.string() + ": " + systemText(errno));
    return;
  }
  ++report.changed;
}

}  // namespace

void restrictNewFiles() { ::umask(077); }

Status makePrivateDir(const fs::path& dir) {
  fs::path prefix;
  for (const auto& part : dir) {
    prefix /= part;
    if (::mkdir(prefix.c_str(), kPrivateDirMode) == 0) {
      // The umask may have taken more than group and other bits away.
      if (::chmod(prefix.c_str(), kPrivateDirMode) != 0) return Error{errnoCode(errno), systemText(errno)};
    } else if (int e = errno; e != EEXIST) {
      // Some systems answer an existing folder with another error (a read-only mount).
      struct stat there {};
      if (::stat(prefix.c_str(), &there) != 0 || !S_ISDIR(there.st_mode)) return Error{errnoCode(e), systemText(e)};
    }
  }
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return Error{errnoCode(errno), systemText(errno)};
  if (S_ISLNK(st.st_mode)) {
    if (::stat(dir.c_str(), &st) != 0) return Error{errnoCode(errno), systemText(errno)};
    return S_ISDIR(st.st_mode) ? okStatus() : Status(Error{ErrorCode::Failed, systemText(ENOTDIR)});
  }
  if (!S_ISDIR(st.st_mode)) return Error{ErrorCode::Failed, systemText(ENOTDIR)};
  if ((st.st_mode & 07777) != kPrivateDirMode && ::chmod(dir.c_str(), kPrivateDirMode) != 0)
    return Error{errnoCode(errno), systemText(errno)};
  return okStatus();
}

Status createPrivateFile(const fs::path& file) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode);
  if (fd < 0) return errno == EEXIST ? okStatus() : Status(Error{errnoCode(errno), systemText(errno)});
  int failed = ::fchmod(fd, kPrivateFileMode) != 0 ? errno : 0;
  ::close(fd);
  if (failed) return Error{errnoCode(failed), systemText(failed)};
  return okStatus();
}

Status replaceFilePrivately(const fs::path& target, std::string_view contents) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // A short name of our own: the target's may already use the whole of NAME_MAX. Created 0600.
  std::string fresh = (folder / ".vorena-XXXXXX").string();
  int fd = ::mkostemp(fresh.data(), O_CLOEXEC);
  if (fd < 0) return Error{errnoCode(errno), systemText(errno)};
  auto fail = [&](int err) -> Status {
    if (fd >= 0) ::close(fd);
    ::unlink(fresh.c_str());
    return Error{errnoCode(err), systemText(err)};
  };
  for (std::size_t done = 0; done < contents.size();) {
    ssize_t wrote = ::write(fd, contents.data() + done, contents.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return fail(errno);
    done += static_cast<std::size_t>(wrote);
  }
  if (::fsync(fd) != 0) return fail(errno);
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail(errno);
  if (::rename(fresh.c_str(), target.c_str()) != 0) return fail(errno);
  // The new name reaches the disk with its folder; the file is in place either way.
  if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return okStatus();
}

TightenReport tightenTrees(const std::vector<fs::path>& roots) {
  TightenReport report;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    const fs::path& root = roots[i];
    bool nested = false;
    for (std::size_t j = 0; j < roots.size() && !nested; ++j)
      nested = j != i && isInside(root, roots[j]) && (roots[j] != root || j < i);
    if (nested) continue;

    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(root, ec))) continue;
    tighten(root, report);
    // Folder links are not followed (the iterator's default); a folder gets its mode before
    // the iterator goes into it, so an unreadable one is readable by then.
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
    if (ec) report.failures.push_back(root.string() + ": " + ec.message());
    for (; !ec && it != end; it.increment(ec)) tighten(it->path(), report);
    if (ec) report.failures.push_back(root.string() + ": " + ec.message());
  }
  return report;
}

TightenReport makeAppDirsPrivate(const AppDirs& dirs) {
  TightenReport report;
  for (const auto& dir : {dirs.config, dirs.data, dirs.logs})
    if (Status made = makePrivateDir(dir); !made) report.failures.push_back(dir.string() + ": " + made.error());
  TightenReport walked = tightenTrees({dirs.config, dirs.data, dirs.logs});
  report.changed += walked.changed;
  report.failures.insert(report.failures.end(), walked.failures.begin(), walked.failures.end());
  return report;
}

}  // namespace vorena::platform
