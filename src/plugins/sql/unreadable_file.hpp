#pragma once
// A database file that is not a database at all (a text, random bytes): recognised, and kept
// aside under another name in its folder, never deleted, so that a fresh database can take its
// place. Stateless; callers serialise the work on one file (the plugin's load lock).
#include <chrono>
#include <filesystem>

#include "base/result.hpp"

namespace vorena::plugins::sql {

// Whether `file` exists and SQLite refuses it as "not a database" (SQLITE_NOTADB). A missing
// file, a valid one, or any other failure (a lock, a damaged page) is false. Creates nothing.
bool isNotADatabase(const std::filesystem::path& file);

// Renames `file`, and its -wal and -shm files when present, to "<name>.illisible-YYYYMMDD-HHMMSS"
// (UTC of `when`) in the same folder, "-2", "-3"… added while that name is taken; each is left
// readable and writable by the user alone (0600). Returns the path `file` now has.
Result<std::filesystem::path> setAside(const std::filesystem::path& file, std::chrono::system_clock::time_point when);

}  // namespace vorena::plugins::sql
