/*
 * Replaces the application folder with the content of an update archive. installArchive() drives
 * it: it obtains a staging folder from the installer, elevating once if that is forbidden, then
 * unpacks, locates the new folder and asks for the swap. unpackArchive() judges each entry by its
 * header before writing it, and goes over the written tree again, because links can combine in
 * ways no single entry shows. The staging folder is removed on every way out once it exists, and
 * the replaced folder stays beside the new one until removePreviousFolder().
 */
#include "updater/install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace vorena::updater {

namespace fs = std::filesystem;

namespace {

// Compares whole path parts: "a..b" passes, while "a/../b" is refused even though it would resolve
// inside.
bool hasDotDot(const fs::path& p) {
  for (const auto& part : p)
    if (part == "..") return true;
  return false;
}

// A relative path that stays inside the archive's root.
bool safeRelative(const std::string& path) {
  // Joined to the target folder, an empty name would mean that folder itself.
  if (path.empty()) return false;
  fs::path p(path);
  return !p.is_absolute() && !hasDotDot(p);
}

// A link's target, read from the link's own folder, must stay inside the root.
bool linkStaysInside(const std::string& entry, const std::string& target) {
  if (target.empty()) return false;
  fs::path t(target);
  if (t.is_absolute()) return false;
  // "a/b/" is written as the link "a/b", whose folder is "a".
  std::string name = entry;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  // For the entry "a/b", the target "../c" resolves to "c" and passes; "../../c" resolves to
  // "../c" and is refused. This is purely textual, so it works before the target exists;
  // linksStayInside() later follows the links on disk.
  fs::path resolved = (fs::path(name).parent_path() / t).lexically_normal();
  return !resolved.empty() && *resolved.begin() != "..";
}

// True when `p` lies in `root` or is `root`, both canonical.
bool inside(const fs::path& root, const fs::path& p) {
  // Works on path parts, not on characters: for the root "/x/app", "/x/app/lib" gives "lib", but
  // "/x/app2" gives "../app2" and is outside, though it starts with the same text. The root itself
  // gives ".".
  const fs::path rel = p.lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

// Links judged one by one can still lead out together ("a -> ." then "b -> a/../.."), in any
// order: once everything is written, each link is followed from its folder through the others,
// and past the last one that exists lexically, so that a link leading nowhere yet is judged on
// where it would lead.
Status linksStayInside(const fs::path& into) {
  std::error_code ec;
  // Links are resolved to canonical paths below, so the root must be canonical too, or a link
  // above `into` would make everything seem outside.
  const fs::path root = fs::canonical(into, ec);
  if (ec) return Error{errnoCode(ec.value()), "the update cannot be written: " + ec.message()};
  // The iterator does not descend through linked folders by default, so the walk stays in the real
  // tree. An error while advancing ends the loop and is reported after it.
  for (auto it = fs::recursive_directory_iterator(into, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_symlink(ec) || ec) continue;
    const fs::path target = fs::read_symlink(it->path(), ec);
    fs::path followed;
    if (!ec && target.is_relative()) followed = fs::canonical(it->path().parent_path(), ec);
    // Example with the root "/t/new": "a -> ." and "b -> a/.." each pass the textual check, since
    // "a/.." reduces to ".". Followed on disk, "a" is "/t/new" and its parent is "/t", so "b" is
    // refused here.
    if (!ec && target.is_relative()) followed = fs::weakly_canonical(followed / target, ec);
    if (ec || target.is_absolute() || !inside(root, followed))
      return Error{ErrorCode::Forbidden, "the update archive holds a link pointing outside: " + it->path().lexically_relative(into).string()};
  }
  if (ec) return Error{errnoCode(ec.value()), "the update cannot be written: " + ec.message()};
  return okStatus();
}

// Modes come from this rule, never from the archive: no setuid, setgid or sticky bit, nothing
// writable by others, whatever the archive says.
mode_t safeMode(mode_t archived, bool folder) { return folder || (archived & 0111) ? 0755 : 0644; }

// Folders made along the way for an entry's path get the umask's mode, which may let others write.
Status resetFolderModes(const fs::path& into) {
  std::error_code ec;
  // is_directory() and chmod() both follow links, hence the is_symlink() test; a linked folder
  // inside the tree is reached under its real path anyway. `into` itself is not visited and keeps
  // its mode.
  for (auto it = fs::recursive_directory_iterator(into, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec) && ::chmod(it->path().c_str(), 0755) != 0)
      return Error{errnoCode(errno), "the update cannot be written: " + it->path().string() + ": " + std::strerror(errno)};
  if (ec) return Error{errnoCode(ec.value()), "the update cannot be written: " + ec.message()};
  return okStatus();
}

Error tooManyEntries() {
  return Error{ErrorCode::Forbidden, "l'archive de la mise à jour contient plus de " + std::to_string(kMaxUnpackedEntries) +
                                         " éléments"};
}

Error tooManyBytes() {
  return Error{ErrorCode::Forbidden, "l'archive de la mise à jour se décompresse en plus de " +
                                         std::to_string(kMaxUnpackedBytes / (1024 * 1024)) + " Mio"};
}

// symlink_status() does not follow links, so a link to a program does not count as one. The
// owner's execute bit is enough to test, as safeMode() gives 0755 to a file that had any execute
// bit.
bool isExecutableFile(const fs::path& p) {
  std::error_code ec;
  auto st = fs::symlink_status(p, ec);
  if (ec || st.type() != fs::file_type::regular) return false;
  return (st.permissions() & fs::perms::owner_exec) != fs::perms::none;
}

}  // namespace

fs::path previousFolder(const InstallPlace& place) {
  // += extends the last name, "/opt/app" becoming "/opt/app.old"; the / operator would put the old
  // folder inside the application folder.
  fs::path old = place.folder;
  old += ".old";
  return old;
}

Status unpackArchive(std::string_view archive, const fs::path& into) {
  // `struct` is needed because the parameter `archive` hides libarchive's type of the same name.
  // The deleters free both handles on each early return.
  std::unique_ptr<struct archive, decltype(&archive_read_free)> in(archive_read_new(), archive_read_free);
  std::unique_ptr<struct archive, decltype(&archive_write_free)> out(archive_write_disk_new(), archive_write_free);
  // With gzip and tar alone enabled, another format such as zip fails to read.
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  // PERM applies the modes set below without the umask. The SECURE options make the writer itself
  // refuse ".." parts and paths that pass through a link written by an earlier entry.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  if (archive_read_open_memory(in.get(), archive.data(), archive.size()) != ARCHIVE_OK)
    return Error{ErrorCode::Failed, std::string("the update archive cannot be read: ") + archive_error_string(in.get())};
  std::uint64_t entries = 0;
  std::uint64_t unpacked = 0;  // bytes of the entries before this one, holes included
  for (;;) {
    archive_entry* entry = nullptr;
    int rc = archive_read_next_header(in.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    // Anything but ARCHIVE_OK stops the install, libarchive's warnings included.
    if (rc != ARCHIVE_OK) return Error{ErrorCode::Failed, std::string("the update archive cannot be read: ") + archive_error_string(in.get())};
    // Counted before the test, so entry 10000 is accepted and entry 10001 refused.
    if (++entries > kMaxUnpackedEntries) return tooManyEntries();
    // What the header announces is refused before a byte of it is written.
    const la_int64_t announced = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
    std::uint64_t extent = announced > 0 ? static_cast<std::uint64_t>(announced) : 0;
    // `unpacked` never exceeds the limit, so this subtraction cannot wrap, whereas adding a huge
    // announced size to `unpacked` could. With 1000 MiB unpacked, an entry of 24 MiB still fits
    // and one byte more does not.
    if (extent > kMaxUnpackedBytes - unpacked) return tooManyBytes();
    const char* rawName = archive_entry_pathname(entry);
    // Copied because the pointer belongs to the entry, whose path is rewritten below; error
    // messages keep the archive's own name.
    const std::string name = rawName ? rawName : "";
    if (!safeRelative(name)) return Error{ErrorCode::Forbidden, "the update archive holds an unsafe path: " + name};
    const char* hardlink = archive_entry_hardlink(entry);
    const char* symlink = archive_entry_symlink(entry);
    auto type = archive_entry_filetype(entry);
    // The folder itself ("." or "./") is only ever a folder: anything else would replace it.
    if ((type != AE_IFDIR || hardlink) && fs::path(name).lexically_normal() == ".")
      return Error{ErrorCode::Forbidden, "the update archive holds an unsafe path: " + name};
    if (hardlink) {
      // A hard link names another entry from the archive's root, so it is checked like an entry
      // path and then placed under `into`; left relative, it would be looked up from the process's
      // working directory. A symbolic link keeps its target as written, since that is read from
      // the link's own folder.
      if (!safeRelative(hardlink)) return Error{ErrorCode::Forbidden, "the update archive holds a link pointing outside: " + name};
      archive_entry_set_hardlink(entry, (into / hardlink).c_str());
    } else if (type == AE_IFLNK) {
      if (!symlink || !linkStaysInside(name, symlink))
        return Error{ErrorCode::Forbidden, "the update archive holds a link pointing outside: " + name};
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return Error{ErrorCode::Forbidden, "the update archive holds a special file: " + name};
    }
    archive_entry_set_pathname(entry, (into / name).c_str());
    archive_entry_set_perm(entry, safeMode(archive_entry_perm(entry), type == AE_IFDIR));
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
      return Error{errnoCode(archive_errno(out.get())), std::string("the update cannot be written: ") + archive_error_string(out.get())};
    const void* block = nullptr;
    size_t length = 0;
    la_int64_t offset = 0;
    while ((rc = archive_read_data_block(in.get(), &block, &length, &offset)) == ARCHIVE_OK) {
      // The data as it comes, in case it runs past what the header said.
      if (offset < 0 || static_cast<std::uint64_t>(offset) + length > kMaxUnpackedBytes - unpacked) return tooManyBytes();
      // Takes the furthest end reached, not the sum of the blocks, because a sparse file skips its
      // holes: a single 1 MiB block at offset 100 MiB counts as 101 MiB.
      extent = std::max<std::uint64_t>(extent, static_cast<std::uint64_t>(offset) + length);
      if (archive_write_data_block(out.get(), block, length, offset) != ARCHIVE_OK)
        return Error{errnoCode(archive_errno(out.get())), std::string("the update cannot be written: ") + archive_error_string(out.get())};
    }
    // ARCHIVE_EOF here means the end of this entry's data; any other code means the data was cut
    // short or damaged.
    if (rc != ARCHIVE_EOF) return Error{ErrorCode::Failed, std::string("the update archive cannot be read: ") + archive_error_string(in.get())};
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
      return Error{errnoCode(archive_errno(out.get())), std::string("the update cannot be written: ") + archive_error_string(out.get())};
    unpacked += extent;
  }
  // Closing applies what the writer holds back, such as folder modes and times, so it must precede
  // the passes over the tree on disk.
  if (archive_write_close(out.get()) != ARCHIVE_OK)
    return Error{errnoCode(archive_errno(out.get())), std::string("the update cannot be written: ") + archive_error_string(out.get())};
  if (Status s = linksStayInside(into); !s) return s;
  return resetFolderModes(into);
}

Result<fs::path> unpackedFolder(const fs::path& unpacked, const std::string& folderName,
                                const std::vector<std::string>& programs) {
  auto holdsAll = [&programs](const fs::path& folder) {
    return std::all_of(programs.begin(), programs.end(), [&folder](const std::string& p) { return isExecutableFile(folder / p); });
  };
  std::error_code ec;
  fs::path folder = unpacked;
  // The top level wins when it holds every program, as it does when `programs` is empty. If
  // neither place fits, the loop below names the first missing program. A missing subfolder just
  // has another file type, so `ec` needs no check.
  if (!holdsAll(unpacked) && fs::symlink_status(unpacked / folderName, ec).type() == fs::file_type::directory)
    folder = unpacked / folderName;
  for (const std::string& p : programs)
    if (!isExecutableFile(folder / p)) return Error{ErrorCode::Failed, "the update archive holds no `" + p + "` program"};
  return folder;
}

Result<Installed> installArchive(std::string_view archive, const std::string& signature, const InstallPlace& place,
                                 platform::Installer& installer) {
  if (place.folder.empty() || !fs::is_directory(place.folder))
    return Error{ErrorCode::NotFound, "the application folder is missing: " + place.folder.string()};
  auto staged = installer.stage(place);
  bool elevated = false;
  if (!staged && staged.code() == ErrorCode::Forbidden) {
    if (Status s = installer.elevate(place); !s) {
      // From elevate(), Forbidden means that consent was not given, which is an outcome and not an
      // error.
      if (s.code() == ErrorCode::Forbidden) return Installed::Declined;
      return s.failure();
    }
    elevated = true;
    staged = installer.stage(place);
  }
  // If staging is still forbidden after elevation, that is a failure, not Declined.
  if (!staged) return staged.failure();
  // Removes the staging folder however the function ends, after a successful swap as well. Errors
  // are ignored, as the result is already settled.
  struct Cleanup {
    fs::path path;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } cleanup{staged.value()};
  const fs::path& staging = staged.value();

  if (Status s = unpackArchive(archive, staging); !s) return s.failure();
  auto fresh = unpackedFolder(staging, place.folder.filename().string(), {place.executable});
  if (!fresh) return fresh.failure();
  // The raw archive and its signature go along with the unpacked folder so that an elevated swap
  // can verify them again.
  Status swapped = installer.swap(place, {staging, fresh.value(), archive, signature}, previousFolder(place));
  // Forbidden counts as a refused consent only if this install was elevated; otherwise it is
  // returned as a failure.
  if (!swapped && elevated && swapped.code() == ErrorCode::Forbidden) return Installed::Declined;
  if (!swapped) return swapped.failure();
  return Installed::Done;
}

void removePreviousFolder(const InstallPlace& place) {
  // With an empty folder, previousFolder() would be the relative path ".old", and whatever bears
  // that name in the working directory would be deleted.
  if (place.folder.empty()) return;
  std::error_code ec;
  fs::remove_all(previousFolder(place), ec);
}

}  // namespace vorena::updater
