// The print queue listing program's output ("lpstat -e"): any bytes, any line ends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "platform/print_queue.hpp"

using namespace vorena::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view output(reinterpret_cast<const char*>(data), size);
  const auto names = splitQueueNames(output);

  const auto lines = static_cast<std::size_t>(std::count(output.begin(), output.end(), '\n')) + 1;
  FUZZ_CHECK(names.size() <= lines);
  std::string joined;
  for (const auto& name : names) {
    FUZZ_CHECK(!name.empty());
    FUZZ_CHECK(name.find('\n') == std::string::npos);
    FUZZ_CHECK(lossyUtf8(name) == name);   // valid UTF-8 already
    FUZZ_CHECK(trimBlanks(name) == name);  // no blank left at either end
    joined += name + "\n";
  }
  // The names, listed again one a line, read back as themselves.
  FUZZ_CHECK(splitQueueNames(joined) == names);
  return 0;
}
