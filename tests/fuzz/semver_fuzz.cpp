// Semantic versions as update descriptions carry them: up to three, one a line, compared.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "updater/version.hpp"

using namespace vorena::updater;

namespace {

// A hyphen goes before the first pre-release part and dots between the others: 1.2.3 with parts rc
// and 1 prints as 1.2.3-rc.1.
std::string print(const Version& v) {
  std::string out = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  for (std::size_t i = 0; i < v.pre.size(); ++i) out += (i == 0 ? "-" : ".") + v.pre[i];
  return out;
}

// Reduces a comparison to -1, 0 or 1, so that results such as 5 and -3 still count as opposites.
int sign(int c) { return (c > 0) - (c < 0); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<Version> versions;
  for (int i = 0; i < 3; ++i) {
    const auto end = text.find('\n');
    // Without a line end, `end` is npos and substr takes all that is left. A line that does not
    // parse still uses up one of the three turns.
    const auto parsed = parseVersion(text.substr(0, end));
    if (parsed) {
      // Printed without its build metadata, it reads back as the same version.
      const auto again = parseVersion(print(*parsed));
      FUZZ_CHECK(again && again->major == parsed->major && again->minor == parsed->minor &&
                 again->patch == parsed->patch && again->pre == parsed->pre);
      FUZZ_CHECK(compareVersions(*parsed, *again) == 0);
      versions.push_back(*parsed);
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }

  // Each version also meets itself, where the sign must equal its own negative and so be 0. The
  // inner loop checks that a <= b and b <= c give a <= c.
  for (const auto& a : versions)
    for (const auto& b : versions) {
      const int ab = sign(compareVersions(a, b));
      FUZZ_CHECK(ab == -sign(compareVersions(b, a)));
      for (const auto& c : versions)
        if (ab <= 0 && compareVersions(b, c) <= 0) FUZZ_CHECK(compareVersions(a, c) <= 0);
    }
  return 0;
}
