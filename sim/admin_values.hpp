/*
 * Reads loosely typed JSON fields into numbers, text and times, and writes times back as UTC text.
 * numberOf is the base: amountOf adds a default of 0, and timeMsOf tries it before it parses a
 * date. Input that can't be read gives nullopt, 0 or "" depending on the function, so a caller
 * that must tell a missing amount from a real zero can't use amountOf. No state is kept between
 * calls.
 */
#pragma once
// Lenient readers for snapshot fields written by other modules, the seed and tests: numbers
// may arrive as JSON numbers or numeric text, times as unix seconds, milliseconds or ISO text.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "sim/store.hpp"

namespace vorena::sim {

// Text counts as a number only when strtod consumes it to the end: "12.50" gives 12.5, "12abc"
// gives nothing.
inline std::optional<double> numberOf(const Json& v) {
  if (v.is_number()) return v.get<double>();
  if (!v.is_string()) return std::nullopt;
  const std::string& s = v.get_ref<const std::string&>();
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  double d = std::strtod(s.c_str(), &end);
  if (end == s.c_str() || *end != '\0') return std::nullopt;
  return d;
}

inline double amountOf(const Json& record, const char* key) {
  // The contains test must come first, because operator[] on a const Json needs the key to exist.
  if (!record.is_object() || !record.contains(key)) return 0;
  return numberOf(record[key]).value_or(0);
}

// The field as text ("" when missing or null; numbers written out).
inline std::string textOf(const Json& record, const char* key) {
  if (!record.is_object() || !record.contains(key)) return {};
  const Json& v = record[key];
  if (v.is_string()) return v.get<std::string>();
  // Integers skip the double path, so a long numeric id keeps all its digits.
  if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
  if (v.is_number()) return v.dump();
  return {};
}

inline std::string lowerAscii(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

inline std::string upperAscii(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// "2024-05-01T10:15:00.123Z" (UTC, milliseconds).
inline std::string isoTime(std::int64_t ms) {
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  char out[48];
  std::snprintf(out, sizeof out, "%s.%03dZ", buf, static_cast<int>(ms % 1000));
  return out;
}

// Unix milliseconds from a number (seconds below 1e11, else milliseconds), numeric text or
// ISO 8601 text ("YYYY-MM-DD[T ]HH:MM:SS[.fff][Z|±HH:MM]").
inline std::optional<std::int64_t> timeMsOf(const Json& v) {
  // ISO text falls through here: strtod stops at the first dash of "2024-05-01", so numberOf
  // rejects it.
  if (auto n = numberOf(v)) {
    double d = *n;
    // 1714558500 is below 1e11 and becomes 1714558500000; a value already in milliseconds passes
    // unchanged.
    return static_cast<std::int64_t>(d < 1e11 ? d * 1000 : d);
  }
  if (!v.is_string()) return std::nullopt;
  const std::string s = v.get<std::string>();
  std::tm tm{};
  int y, mo, d, h = 0, mi = 0, sec = 0;
  int used = 0;
  // %n stores how many characters were read but isn't counted in the result, hence 3. A date alone
  // means midnight UTC.
  if (std::sscanf(s.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used) != 3) return std::nullopt;
  std::size_t pos = static_cast<std::size_t>(used);
  std::int64_t frac = 0;
  if (pos < s.size() && (s[pos] == 'T' || s[pos] == ' ')) {
    if (std::sscanf(s.c_str() + pos + 1, "%2d:%2d:%2d%n", &h, &mi, &sec, &used) != 3) return std::nullopt;
    pos += 1 + static_cast<std::size_t>(used);
    if (pos < s.size() && s[pos] == '.') {
      int digits = 0;
      // Digits after the third are skipped but still consumed, so that pos reaches the zone: ".5"
      // gives 500, ".123456" gives 123.
      for (++pos; pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos])); ++pos, ++digits)
        if (digits < 3) frac = frac * 10 + (s[pos] - '0');
      for (; digits < 3; ++digits) frac *= 10;
    }
  }
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = sec;
  std::int64_t ms = static_cast<std::int64_t>(timegm(&tm)) * 1000 + frac;
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh = 0, om = 0;
    // Local time is ahead of UTC for "+", so the offset is subtracted: 10:15+02:00 becomes 08:15
    // UTC. Minutes may be left out, as in "+02".
    if (std::sscanf(s.c_str() + pos + 1, "%2d:%2d", &oh, &om) >= 1)
      ms -= (s[pos] == '+' ? 1 : -1) * (oh * 3600 + om * 60) * std::int64_t{1000};
  }
  return ms;
}

}  // namespace vorena::sim
