// The request line of the sign-in callback, as the loopback listener reads it from the browser.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "auth/callback_listener.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto target = vorena::auth::requestTarget(line);
  if (!target) return 0;

  FUZZ_CHECK(!target->empty());
  FUZZ_CHECK(target->find(' ') == std::string::npos);
  FUZZ_CHECK(target->find('\r') == std::string::npos);
  FUZZ_CHECK(line.find(*target) != std::string_view::npos);
  // Whatever the method, an accepted line ends with its protocol version.
  std::string_view rest = line;
  if (rest.back() == '\r') rest.remove_suffix(1);
  FUZZ_CHECK(rest.size() >= 8 && rest.substr(rest.size() - 8, 5) == "HTTP/");
  FUZZ_CHECK(std::isdigit(static_cast<unsigned char>(rest[rest.size() - 3])));

  // The same target in a line of our own reads back unchanged.
  const auto again = vorena::auth::requestTarget("GET " + *target + " HTTP/1.1\r");
  FUZZ_CHECK(again && *again == *target);
  return 0;
}
