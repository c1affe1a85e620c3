#pragma once
// The text encodings of URLs and forms, hex and base64url, and the small ASCII helpers the
// protocols need. Pure functions; shared by the host and the platform simulator.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorena::text {

// RFC 3986: letters, digits and "-._~" kept, every other byte as %XX (upper case).
std::string percentEncode(std::string_view text);
// %XX sequences decoded; a "%" not followed by two hex digits is kept as it is.
std::string percentDecode(std::string_view text);

// application/x-www-form-urlencoded: letters, digits and "*-._" kept, space as "+".
std::string formEncodeComponent(std::string_view text);
// Pairs in the given order, joined by "&".
std::string formEncode(const std::vector<std::pair<std::string, std::string>>& pairs);
// As percentDecode, and "+" as a space.
std::string formDecode(std::string_view text);

// Every byte as two lower-case hex digits.
std::string hexEncode(std::string_view bytes);

// A-Z as a-z; every other byte as it is (names in protocols, not user text).
std::string asciiLower(std::string_view text);
// Without the spaces, tabs, CR and LF at either end.
std::string trimSpace(std::string_view text);

// & < > " ' as entities: text safe in HTML content and attribute values.
std::string htmlEscape(std::string_view text);

// base64url without padding.
std::string base64UrlEncode(std::string_view bytes);
// Nothing for a character outside the alphabet or an impossible length.
std::optional<std::string> base64UrlDecode(std::string_view text);

}  // namespace vorena::text
