#pragma once
// What the application writes is the user's alone: folders 0700, files 0600. POSIX calls only,
// the same on Linux and macOS.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/dirs.hpp"

namespace vorena::platform {

inline constexpr unsigned kPrivateDirMode = 0700;
inline constexpr unsigned kPrivateFileMode = 0600;

// From now on, whatever this process or a child it starts (WebKit's helpers) creates is closed
// to group and others (umask 077). Process-wide and not thread-safe: call first thing in main,
// before any thread starts.
void restrictNewFiles();

// Creates `dir` with every missing parent, each 0700, and gives `dir` mode 0700 when it was
// already there. A `dir` that is a symbolic link is left as it is. Error: the system's text, its
// code errnoCode's (StorageFull for a full disk).
// Any thread.
Status makePrivateDir(const std::filesystem::path& dir);

// Creates `file` empty with mode 0600 when missing; an existing file is left as it is, so that
// a program creating it afterwards (SQLite, the log) keeps that mode. Error: as makePrivateDir.
// Any thread.
Status createPrivateFile(const std::filesystem::path& file);

// Puts `contents` at `target` whole or not at all: written to a new 0600 file beside it, flushed
// to the disk, then renamed over `target` (an existing file there is replaced; a link there is
// replaced, not followed). The file ends 0600. Any failure removes the new file and leaves
// `target` as it was. Error: as makePrivateDir. Blocking; any thread.
Status replaceFilePrivately(const std::filesystem::path& target, std::string_view contents);

struct TightenReport {
  std::size_t changed = 0;            // entries whose mode was changed
  std::vector<std::string> failures;  // "path: system text", for the log
};

// Existing installs: under each root, the root included, folders become 0700 and every other
// entry 0600. Symbolic links are neither followed nor changed, so nothing outside the roots is
// touched; a root that is a link, or missing, is skipped, and a root inside another is walked
// once. Blocking; any thread, but run it before anything writes under the roots.
TightenReport tightenTrees(const std::vector<std::filesystem::path>& roots);

// The application's start: creates the configuration, data and log folders 0700, then tightens
// everything already under them.
TightenReport makeAppDirsPrivate(const AppDirs& dirs);

}  // namespace vorena::platform
