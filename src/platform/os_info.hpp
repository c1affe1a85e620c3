#pragma once
// Facts about the operating system, as the UI may ask for them. Thread-safe.
#include <string>

namespace vorena::platform {

struct OsInfo {
  std::string platform;       // "linux", "macos"
  std::string arch;           // "x86_64"
  std::string family;         // "unix"
  std::string version;
  std::string type;           // "Linux", "Darwin"
  std::string exeExtension;   // "" on unix
  std::string locale;         // BCP 47, e.g. "fr-FR"; empty when unknown
  std::string hostname;
};

OsInfo readOsInfo();

}  // namespace vorena::platform
