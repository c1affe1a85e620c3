/*
 * Gathers the system description from uname, /etc/os-release and the locale variables. A source
 * that gives nothing leaves its field empty, except the version, which falls back to the kernel
 * release.
 */
#include <sys/utsname.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/os_info.hpp"

namespace vorena::platform {
namespace {

std::string osReleaseVersion() {
  std::ifstream in("/etc/os-release");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VERSION_ID=", 0) == 0) {
      // 11 is the length of "VERSION_ID=". One surrounding pair of double quotes is dropped:
      // "24.04" in quotes becomes 24.04.
      std::string v = line.substr(11);
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      return v;
    }
  }
  return {};
}

// "fr_FR.UTF-8" → "fr-FR"; "C"/"POSIX" → "".
std::string bcp47(std::string raw) {
  if (raw.empty() || raw == "C" || raw == "POSIX") return {};
  if (auto dot = raw.find_first_of(".@"); dot != std::string::npos) raw.resize(dot);
  for (auto& c : raw)
    if (c == '_') c = '-';
  return raw;
}

}  // namespace

OsInfo readOsInfo() {
  OsInfo info;
  info.platform = "linux";
  info.family = "unix";
  info.type = "Linux";
  struct utsname u {};
  if (uname(&u) == 0) {
    info.arch = u.machine;
    info.hostname = u.nodename;
  }
  info.version = osReleaseVersion();
  if (info.version.empty()) info.version = u.release;
  // The first variable that is not empty decides, in POSIX order of precedence. LC_ALL=C therefore
  // gives an empty locale even when LANG names one.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) {
      info.locale = bcp47(v);
      break;
    }
  }
  return info;
}

}  // namespace vorena::platform
