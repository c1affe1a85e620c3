// The header lines of a product image download, up to the end of the head, as the download
// takes them one by one, then the checks of the final response before any of its body is read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "media/media_cache.hpp"

using namespace vorena::media;

namespace {

bool visibleAscii(const std::string& v) {
  for (unsigned char c : v)
    if (c != '\t' && (c < 0x20 || c >= 0x7f)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  MediaResponseHead head;
  long status = 200;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string line(text.substr(0, end == std::string_view::npos ? text.size() : end + 1));
    text.remove_prefix(line.size());
    if (line == "\r\n" || line == "\n") break;
    // The status comes from the transfer library; here from the status line itself.
    if (line.rfind("HTTP/", 0) == 0 && line.find(' ') != std::string::npos)
      status = std::strtol(line.c_str() + line.find(' ') + 1, nullptr, 10);
    head.take(line);
  }

  const MediaHeadVerdict verdict = judgeMediaHead(status, head, "https://media.example.test/p/1.png");
  if (verdict.refusal) {
    FUZZ_CHECK(!verdict.refusal->text.empty());
    return 0;
  }
  FUZZ_CHECK(status >= 200 && status <= 299);
  FUZZ_CHECK(head.contentType && verdict.mimeType == *head.contentType && visibleAscii(verdict.mimeType));
  FUZZ_CHECK(!verdict.extension.empty() && extensionForContentType(verdict.mimeType) == verdict.extension);
  if (head.contentLength && !head.contentLength->empty() &&
      head.contentLength->find_first_not_of("0123456789") == std::string::npos) {
    // An announced length is within the limit, without leading zeros fooling the count.
    const auto digits = head.contentLength->find_first_not_of('0');
    const std::string significant = digits == std::string::npos ? "0" : head.contentLength->substr(digits);
    FUZZ_CHECK(significant.size() <= 8 && std::stoull(significant) <= kMaxMediaBytes);
  }
  return 0;
}
