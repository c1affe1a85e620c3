#pragma once
// The host log: standard output and one file in the log folder that never grows past
// kMaxLogFileBytes (it starts over when the next record would not fit). The folder is 0700 and
// the file 0600.
// The logger is thread-safe; records may come from any thread.
#include <filesystem>
#include <memory>

#include <spdlog/logger.h>

#include "bridge/router.hpp"

namespace vorena::plugins {

inline constexpr std::size_t kMaxLogFileBytes = 40000;
inline constexpr const char* kLogFileName = "vorena-desktop.log";

// Creates the log folder if needed. A file that cannot be opened leaves standard output only.
std::shared_ptr<spdlog::logger> openHostLog(const std::filesystem::path& logDir, bool toStdout = true);

// "log.log": level 1 (trace) … 5 (error), message, optional location.
void registerLogPlugin(bridge::Router& router, std::shared_ptr<spdlog::logger> log);

}  // namespace vorena::plugins
