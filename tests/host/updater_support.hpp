#pragma once
// What the updater tests build: throwaway Minisign key pairs and signatures made by Debian's
// `minisign`, and gzip tar archives written entry by entry (unsafe ones included).
#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host_fixture.hpp"
#include "updater/install.hpp"

namespace vorena::test {

inline std::string readFileText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void writeFileText(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

inline std::string base64(const std::string& bytes) {
  if (sodium_init() < 0) throw std::runtime_error("sodium");
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

inline void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// A key pair in its own folder; `publicSetting` is the form the updater is configured with.
struct MinisignKey {
  std::filesystem::path dir = freshTempDir("minisign");
  std::string publicSetting;

  MinisignKey() {
    run("minisign -G -W -p " + (dir / "key.pub").string() + " -s " + (dir / "key.sec").string());
    publicSetting = base64(readFileText(dir / "key.pub"));
  }
  ~MinisignKey() { std::filesystem::remove_all(dir); }

  // Base64 of the signature file of `data`, as a release description carries it; the trusted
  // comment is the one `make dist` signs for 0.2.0 unless given.
  std::string sign(const std::string& data, bool legacy = false,
                   const std::string& comment = "vorena-desktop 0.2.0 linux-x86_64") const {
    auto file = dir / "payload";
    writeFileText(file, data);
    run(std::string("minisign -S") + (legacy ? " -l" : "") + " -s " + (dir / "key.sec").string() + " -m " +
        file.string() + " -x " + (dir / "payload.minisig").string() + " -t '" + comment + "'");
    return base64(readFileText(dir / "payload.minisig"));
  }
};

// The release's key and another one, made once for a suite: minisign takes a moment for each.
template <typename Base = ::testing::Test>
struct WithReleaseKeys : Base {
  static inline MinisignKey* key = nullptr;
  static inline MinisignKey* other = nullptr;
  static void SetUpTestSuite() {
    key = new MinisignKey;
    other = new MinisignKey;
  }
  static void TearDownTestSuite() {
    delete key;
    delete other;
    key = other = nullptr;
  }
};

struct TarEntry {
  std::string path;
  std::string content;        // regular files
  char kind = 'f';            // 'f' file, 'd' folder, 'l' symbolic link, 'h' hard link, 'p' named pipe
  std::string target;         // links
  int mode = 0644;
  std::uint64_t zeros = 0;    // regular files: this many zero bytes after the content, never held in memory
};

inline std::string makeTarGz(const std::vector<TarEntry>& entries) {
  std::string out;
  struct archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_filter_option(a, "gzip", "compression-level", "1");  // large fixtures made quickly
  archive_write_set_format_pax_restricted(a);
  archive_write_open(
      a, &out, nullptr,
      [](struct archive*, void* target, const void* buffer, size_t length) -> la_ssize_t {
        static_cast<std::string*>(target)->append(static_cast<const char*>(buffer), length);
        return static_cast<la_ssize_t>(length);
      },
      nullptr);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, e.mode);
    switch (e.kind) {
      case 'd': archive_entry_set_filetype(entry, AE_IFDIR); break;
      case 'l': archive_entry_set_filetype(entry, AE_IFLNK); archive_entry_set_symlink(entry, e.target.c_str()); break;
      case 'h': archive_entry_set_filetype(entry, AE_IFREG); archive_entry_set_hardlink(entry, e.target.c_str()); break;
      case 'p': archive_entry_set_filetype(entry, AE_IFIFO); break;
      default: archive_entry_set_filetype(entry, AE_IFREG); archive_entry_set_size(entry, e.content.size() + e.zeros);
    }
    archive_write_header(a, entry);
    if (e.kind == 'f') {
      archive_write_data(a, e.content.data(), e.content.size());
      static const std::string block(1 << 20, '\0');
      for (std::uint64_t left = e.zeros; left > 0; left -= std::min<std::uint64_t>(left, block.size()))
        archive_write_data(a, block.data(), std::min<std::uint64_t>(left, block.size()));
    }
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// An application folder as `make dist` packs it: the folder itself, its program, its swap helper
// and a data file.
inline std::vector<TarEntry> appFolderEntries(const std::string& marker) {
  return {{"vorena-desktop/", "", 'd', "", 0755},
          {"vorena-desktop/vorena-desktop", "#!/bin/sh\necho " + marker + "\n", 'f', "", 0755},
          {"vorena-desktop/vorena-update-swap", "#!/bin/sh\nexit 4\n", 'f', "", 0755},
          {"vorena-desktop/release.txt", marker}};
}

// Small archives of an application folder that unpack past the updater's limits: two files of
// zeros that add up to one byte too many (a few MB compressed, made once per test program), and
// one entry too many.
inline const std::string& bytesBombArchive() {
  static const std::string archive = [] {
    auto entries = appFolderEntries("0.2.0");
    const std::uint64_t half = updater::kMaxUnpackedBytes / 2 + 1;
    for (const char* name : {"vorena-desktop/zeros-1", "vorena-desktop/zeros-2"}) entries.push_back({name, "", 'f', "", 0644, half});
    return makeTarGz(entries);
  }();
  return archive;
}

inline std::string entriesBombArchive() {
  auto entries = appFolderEntries("0.2.0");
  while (entries.size() <= updater::kMaxUnpackedEntries) entries.push_back({"vorena-desktop/" + std::to_string(entries.size())});
  return makeTarGz(entries);
}

}  // namespace vorena::test
