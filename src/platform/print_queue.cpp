#include "platform/print_queue.hpp"

namespace vorena::platform {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

unsigned char byteAt(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// Length of the valid UTF-8 sequence at `i`, or 0; `consumed` is how many bytes belong to the
// (possibly cut short) sequence, so that one replacement covers them all.
std::size_t sequenceAt(std::string_view s, std::size_t i, std::size_t& consumed) {
  const unsigned char lead = byteAt(s, i);
  consumed = 1;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= s.size()) return 0;
    const unsigned char b = byteAt(s, i + k);
    const bool fits = k == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
    if (!fits) return 0;
    consumed = k + 1;
  }
  return length;
}

// Length of the white-space character starting at `i`, or 0.
std::size_t blankAt(std::string_view s, std::size_t i) {
  const std::size_t left = s.size() - i;
  const unsigned char b0 = byteAt(s, i);
  if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
  if (left >= 2 && b0 == 0xC2) {
    const unsigned char b1 = byteAt(s, i + 1);
    return b1 == 0x85 || b1 == 0xA0 ? 2 : 0;  // NEL, no-break space
  }
  if (left < 3) return 0;
  const unsigned char b1 = byteAt(s, i + 1), b2 = byteAt(s, i + 2);
  if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;  // U+1680
  if (b0 == 0xE2 && b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF))
    return 3;  // U+2000–200A, U+2028, U+2029, U+202F
  if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
  if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
  return 0;
}

}  // namespace

std::string lossyUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t consumed = 0;
    if (std::size_t length = sequenceAt(bytes, i, consumed)) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out.append(kReplacement);
      i += consumed;
    }
  }
  return out;
}

std::string trimBlanks(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t n = blankAt(text, begin);
    if (!n) break;
    begin += n;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t n = 0;
    for (std::size_t length = 1; length <= 3 && length <= end - begin && !n; ++length)
      if (blankAt(text.substr(0, end), end - length) == length) n = length;
    if (!n) break;
    end -= n;
  }
  return std::string(text.substr(begin, end - begin));
}

std::vector<std::string> splitQueueNames(std::string_view output) {
  const std::string text = lossyUtf8(output);
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // The CR of a CR LF is white space, so trimming drops it with the other blanks.
    std::string name = trimBlanks(std::string_view(text).substr(start, end - start));
    if (!name.empty()) names.push_back(std::move(name));
    start = end + 1;
  }
  return names;
}

}  // namespace vorena::platform
