#include "plugins/sql/unreadable_file.hpp"

#include <sqlite3.h>

#include <cctype>
#include <ctime>
#include <string>
#include <system_error>

namespace vorena::plugins::sql {

namespace fs = std::filesystem;

namespace {

const char* const kCompanions[] = {"-wal", "-shm"};

fs::path withSuffix(const fs::path& file, const std::string& suffix) { return fs::path(file.string() + suffix); }

std::string utcStamp(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
  return text;
}

bool taken(const fs::path& name) {
  std::error_code ec;
  if (fs::symlink_status(name, ec).type() != fs::file_type::not_found) return true;
  for (const char* companion : kCompanions)
    if (fs::symlink_status(withSuffix(name, companion), ec).type() != fs::file_type::not_found) return true;
  return false;
}

// A path as a "file:" URI's path: every byte but the unreserved ones and "/" percent-encoded.
std::string uriPath(const std::string& path) {
  static const char* const hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xf];
    }
  }
  return out;
}

}  // namespace

bool isNotADatabase(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return false;
  // Immutable: the file alone is read, without locks, and its -wal and -shm are neither read
  // nor, at the close, checkpointed and removed; they must go aside untouched with it.
  const std::string uri = "file:" + uriPath(file.string()) + "?immutable=1";
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  // Reading the schema's version reads the file's header, which is all a foreign file fails on.
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr);
  sqlite3_close_v2(db);
  return (rc & 0xff) == SQLITE_NOTADB;
}

Result<fs::path> setAside(const fs::path& file, std::chrono::system_clock::time_point when) {
  const std::string base = file.string() + ".illisible-" + utcStamp(when);
  fs::path kept = base;
  for (int n = 2; taken(kept); ++n) kept = base + "-" + std::to_string(n);

  std::error_code ec;
  fs::rename(file, kept, ec);
  if (ec) return Error{errnoCode(ec.value()), "mise de côté de " + file.string() + " impossible: " + ec.message()};
  fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write, ec);
  // The journal files go with it: left behind, SQLite would read them as the fresh database's.
  for (const char* companion : kCompanions) {
    const fs::path from = withSuffix(file, companion);
    if (fs::symlink_status(from, ec).type() == fs::file_type::not_found) continue;
    const fs::path to = withSuffix(kept, companion);
    fs::rename(from, to, ec);
    if (ec) return Error{errnoCode(ec.value()), "mise de côté de " + from.string() + " impossible: " + ec.message()};
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, ec);
  }
  return kept;
}

}  // namespace vorena::plugins::sql
