/*
 * Parses semantic versions and orders them by precedence. The parser cuts the text from the right,
 * build metadata first and then the pre-release, so that exactly three numbers must remain. The
 * comparison relies on the parser having refused leading zeros, which lets it order numeric
 * identifiers as text.
 */
#include "updater/version.hpp"

#include <algorithm>
#include <cctype>

namespace vorena::updater {

namespace {

bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool identifierChars(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

// "0" passes, "01" does not. Nineteen digits always fit in 64 unsigned bits (the limit has
// twenty), so stoull cannot throw.
std::optional<unsigned long long> numeric(std::string_view s) {
  if (!allDigits(s) || (s.size() > 1 && s[0] == '0') || s.size() > 19) return std::nullopt;
  return std::stoull(std::string(s));
}

// Empty parts are kept so that callers can refuse them: "1..2" gives "1", "" and "2". The views
// point into the caller's text.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i)
    if (i == s.size() || s[i] == sep) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  return parts;
}

}  // namespace

std::optional<Version> parseVersion(std::string_view text) {
  // The plus goes first because build metadata may hold hyphens: in "1.0.0+a-b" the dash would
  // otherwise start a pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto id : split(text.substr(plus + 1), '.'))
      if (!identifierChars(id)) return std::nullopt;
    text = text.substr(0, plus);
  }
  std::string_view pre;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    // An empty pre-release would look like a release further down, so "1.0.0-" is refused here.
    if (pre.empty()) return std::nullopt;
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  Version v;
  auto ma = numeric(core[0]), mi = numeric(core[1]), pa = numeric(core[2]);
  if (!ma || !mi || !pa) return std::nullopt;
  v.major = *ma, v.minor = *mi, v.patch = *pa;
  if (!pre.empty())
    for (auto id : split(pre, '.')) {
      if (!identifierChars(id)) return std::nullopt;
      if (allDigits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
      v.pre.emplace_back(id);
    }
  return v;
}

int compareVersions(const Version& a, const Version& b) {
  auto cmp = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // A pre-release comes before its release.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
  for (size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
    const auto &x = a.pre[i], &y = b.pre[i];
    bool xn = allDigits(x), yn = allDigits(y);
    // "9" against "10": the sizes 1 and 2 give -1, where text order alone would put "10" first.
    // Comparing text also avoids any overflow on long numbers.
    if (xn && yn) {
      if (int c = cmp(x.size(), y.size())) return c;  // no leading zeros: longer is larger
      if (int c = x.compare(y)) return c < 0 ? -1 : 1;
    } else if (xn != yn) {
      return xn ? -1 : 1;  // numeric identifiers come first
    } else if (int c = x.compare(y)) {
      return c < 0 ? -1 : 1;
    }
  }
  // All shared identifiers are equal, so the longer list is higher: "alpha" comes before
  // "alpha.1".
  return cmp(a.pre.size(), b.pre.size());
}

}  // namespace vorena::updater
