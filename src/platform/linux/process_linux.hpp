#pragma once
#include <string>
#include <vector>

namespace vorena::platform {

// Replaces the running program with a fresh copy of itself; returns only by throwing.
[[noreturn]] void execSelf(const std::vector<std::string>& argv);

}  // namespace vorena::platform
