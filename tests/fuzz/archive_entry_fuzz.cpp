// Update archives with any entries, unpacked by the real installer step into a folder two levels
// inside a private sandbox. The input lists the entries, one a line:
//   f PATH | x PATH (executable) | d PATH | p PATH (named pipe) | l PATH -> TARGET | h PATH -> TARGET
// Whatever the entries, nothing may land outside the folder, nor any link lead out of it.
#include <archive.h>
#include <archive_entry.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "updater/install.hpp"

namespace fs = std::filesystem;
using namespace vorena::updater;

namespace {

struct Entry {
  char kind;
  std::string path;
  std::string target;
};

std::vector<Entry> entriesOf(std::string_view text) {
  std::vector<Entry> entries;
  while (!text.empty() && entries.size() < 64) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.size() < 3 || line[1] != ' ') continue;
    Entry e{line[0], std::string(line.substr(2)), {}};
    if (auto arrow = e.path.find(" -> "); arrow != std::string::npos) {
      e.target = e.path.substr(arrow + 4);
      e.path.resize(arrow);
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

// The writer refuses some entries (links without a target, ...) and the reader may stop early
// on what it did write: the checks below judge what was unpacked, not the list.
std::string tarOf(const std::vector<Entry>& entries) {
  std::string out;
  struct archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  archive_write_open(
      a, &out, nullptr,
      [](struct archive*, void* sink, const void* buffer, size_t length) -> la_ssize_t {
        static_cast<std::string*>(sink)->append(static_cast<const char*>(buffer), length);
        return static_cast<la_ssize_t>(length);
      },
      nullptr);
  const std::string content = "#!/bin/sh\n";
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, e.kind == 'x' || e.kind == 'd' ? 0755 : 0644);
    switch (e.kind) {
      case 'd': archive_entry_set_filetype(entry, AE_IFDIR); break;
      case 'p': archive_entry_set_filetype(entry, AE_IFIFO); break;
      case 'l':
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.target.c_str());
        break;
      case 'h':
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.target.c_str());
        break;
      default:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(content.size()));
    }
    archive_write_header(a, entry);
    if (e.kind == 'f' || e.kind == 'x') archive_write_data(a, content.data(), content.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// True when `p`, taken lexically, stays inside `root` (both absolute and normal).
bool inside(const fs::path& root, const fs::path& p) {
  const fs::path rel = p.lexically_normal().lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

// One folder per process, named by its id; libFuzzer may end a process without running its exit
// handlers, so each new one first removes those of processes that are gone.
const fs::path& sandbox() {
  static const fs::path dir = [] {
    const fs::path parent = fs::temp_directory_path() / "vorena-fuzz-archive";
    fs::create_directories(parent);
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(parent, ec)) {
      const std::string name = item.path().filename().string();
      if (name.find_first_not_of("0123456789") == std::string::npos && name.size() < 10 &&
          ::kill(static_cast<pid_t>(std::stol(name)), 0) != 0 && errno == ESRCH)
        fs::remove_all(item.path(), ec);
    }
    const fs::path mine = parent / std::to_string(::getpid());
    fs::remove_all(mine, ec);
    fs::create_directories(mine);
    return mine;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto entries = entriesOf(std::string_view(reinterpret_cast<const char*>(data), size));
  const fs::path root = sandbox();
  const fs::path into = root / "a" / "b" / "into";
  std::error_code ec;
  fs::remove_all(root / "a", ec);
  fs::create_directories(into);

  const auto unpacked = unpackArchive(tarOf(entries), into);

  // Nothing beside the folder, at any of the levels an entry could climb to.
  for (const fs::path& level : {root, root / "a", root / "a" / "b"}) {
    std::size_t count = 0;
    for (const auto& item : fs::directory_iterator(level)) {
      (void)item;
      ++count;
    }
    FUZZ_CHECK(count == 1);
  }
  // The folder stays a folder, whatever an entry names.
  FUZZ_CHECK(fs::is_directory(fs::symlink_status(into)));
  const fs::path canonicalInto = fs::canonical(into);
  for (auto it = fs::recursive_directory_iterator(into); it != fs::recursive_directory_iterator(); ++it) {
    const auto status = it->symlink_status();
    FUZZ_CHECK(fs::is_regular_file(status) || fs::is_directory(status) || fs::is_symlink(status));
    FUZZ_CHECK(inside(canonicalInto, fs::canonical(it->path().parent_path()) / it->path().filename()));
    // A refused archive's leftovers are deleted by the install; an accepted one's are kept.
    if (unpacked && fs::is_symlink(status)) {
      const fs::path target = fs::read_symlink(it->path());
      FUZZ_CHECK(target.is_relative());
      FUZZ_CHECK(inside(canonicalInto, fs::canonical(it->path().parent_path()) / target));
      // Followed through the links it passes, as the system follows it.
      std::error_code loop;
      const fs::path followed = fs::weakly_canonical(it->path(), loop);
      FUZZ_CHECK(!loop && inside(canonicalInto, followed));
    }
  }
  return 0;
}
