#pragma once
// Semantic versions (major.minor.patch, optional pre-release and build), ordered by precedence.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorena::updater {

struct Version {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // dot-separated identifiers; empty for a release
};

// Nothing for a text that is not a semantic version (leading zeros, empty parts, a "v" prefix…).
std::optional<Version> parseVersion(std::string_view text);

// <0, 0, >0 by precedence; build metadata plays no part.
int compareVersions(const Version& a, const Version& b);

}  // namespace vorena::updater
