#include "base/text.hpp"

#include <cctype>

namespace vorena::text {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr char kBase64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decode(std::string_view in, bool plusIsSpace) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (plusIsSpace && c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < in.size() && hexValue(in[i + 1]) >= 0 && hexValue(in[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(in[i + 1]) * 16 + hexValue(in[i + 2])));
      // Together with the loop's own step this passes the whole sequence, so a decoded byte is not
      // read again: "%2B" in a form gives a plus, not a space.
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

template <typename Keep>
std::string encode(std::string_view in, Keep keep, bool spaceAsPlus) {
  std::string out;
  out.reserve(in.size());
  // Unsigned, because isalnum is undefined for negative values and a negative byte would index
  // kHex out of range.
  for (unsigned char c : in) {
    if (std::isalnum(c) || keep(c)) {
      out.push_back(static_cast<char>(c));
    } else if (spaceAsPlus && c == ' ') {
      out.push_back('+');
    } else {
      out += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return out;
}

}  // namespace

std::string percentEncode(std::string_view text) {
  return encode(text, [](unsigned char c) { return c == '-' || c == '.' || c == '_' || c == '~'; }, false);
}

std::string percentDecode(std::string_view text) { return decode(text, false); }

std::string formEncodeComponent(std::string_view text) {
  return encode(text, [](unsigned char c) { return c == '*' || c == '-' || c == '.' || c == '_'; }, true);
}

std::string formEncode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [k, v] : pairs) {
    // Every pair adds at least its "=", so only the first one finds out empty: two pairs of empty
    // strings give "=&=".
    if (!out.empty()) out.push_back('&');
    out += formEncodeComponent(k) + "=" + formEncodeComponent(v);
  }
  return out;
}

std::string formDecode(std::string_view text) { return decode(text, true); }

std::string hexEncode(std::string_view bytes) {
  static constexpr char kLowerHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out.push_back(kLowerHex[b >> 4]);
    out.push_back(kLowerHex[b & 15]);
  }
  return out;
}

std::string base64UrlEncode(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  std::string out;
  // The exact unpadded length: 1 byte needs 6 / 3 = 2 characters, 2 bytes need 10 / 3 = 3.
  out.reserve((size * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += {kBase64Url[v >> 18], kBase64Url[(v >> 12) & 63], kBase64Url[(v >> 6) & 63], kBase64Url[v & 63]};
  }
  if (size - i == 1) {
    // The byte sits at the top of the 24 bits: "M" becomes 0x4D0000, whose first two groups, 19
    // and 16, give "TQ".
    unsigned v = data[i] << 16;
    out += {kBase64Url[v >> 18], kBase64Url[(v >> 12) & 63]};
  } else if (size - i == 2) {
    unsigned v = (data[i] << 16) | (data[i + 1] << 8);
    out += {kBase64Url[v >> 18], kBase64Url[(v >> 12) & 63], kBase64Url[(v >> 6) & 63]};
  }
  return out;
}

std::optional<std::string> base64UrlDecode(std::string_view text) {
  // A single character left over carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    // The count of 64 leaves out the array's closing NUL, so a NUL in the text is refused.
    const char* at = std::char_traits<char>::find(kBase64Url, 64, c);
    if (!at) return std::nullopt;
    buffer = (buffer << 6) | static_cast<unsigned>(at - kBase64Url);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string trimSpace(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const auto begin = text.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  return std::string(text.substr(begin, text.find_last_not_of(kSpace) - begin + 1));
}

std::string htmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace vorena::text
