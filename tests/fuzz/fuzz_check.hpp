#pragma once
// A broken invariant aborts like a sanitizer report does, so that libFuzzer keeps the input.
// Not assert(): the fuzz build keeps NDEBUG.
#include <cstdio>
#include <cstdlib>

namespace vorena::fuzz {

[[noreturn]] inline void invariantBroken(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
  std::abort();
}

}  // namespace vorena::fuzz

#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::vorena::fuzz::invariantBroken(#condition, __FILE__, __LINE__))
