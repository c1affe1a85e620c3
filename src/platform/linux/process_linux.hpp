#pragma once
// Restarting the program in place. Call on the main thread, after the log is flushed.
#include <string>
#include <vector>

namespace vorena::platform {

// Replaces the running program with a fresh copy of itself; returns only by throwing.
[[noreturn]] void execSelf(const std::vector<std::string>& argv);

}  // namespace vorena::platform
