#pragma once
// The host log: standard output and one file in the log folder that never grows past
// kMaxLogFileBytes (it starts over when the next record would not fit). The folder is 0700 and
// the file 0600. One record is one line: line breaks and other control characters in a message
// are written as visible escapes, so that no caller can forge a line.
// The logger is thread-safe; records may come from any thread.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <spdlog/logger.h>

#include "bridge/router.hpp"

namespace vorena::plugins {

inline constexpr std::size_t kMaxLogFileBytes = 40000;
inline constexpr const char* kLogFileName = "vorena-desktop.log";

// Creates the log folder if needed. A file that cannot be opened leaves standard output only.
std::shared_ptr<spdlog::logger> openHostLog(const std::filesystem::path& logDir, bool toStdout = true);

// "\r" → "\\r", "\n" → "\\n", any other control character but the tab → "\\xHH"; the C1 controls,
// U+2028, U+2029 and the bidirectional controls (U+200E, U+200F, U+202A–U+202E, U+2066–U+2069)
// → "\\uHHHH", so that no reader splits a record or shows it reordered. Pure.
std::string escapeLogText(std::string_view text);

// "log.log": level 1 (trace) … 5 (error), message, optional location.
void registerLogPlugin(bridge::Router& router, std::shared_ptr<spdlog::logger> log);

}  // namespace vorena::plugins
