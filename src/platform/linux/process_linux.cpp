#include "platform/linux/process_linux.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/installer.hpp"

namespace vorena::platform {

void execSelf(const std::vector<std::string>& argv) {
  std::vector<char*> raw;
  for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
  raw.push_back(nullptr);
  // After an update the running file lies in the previous version's folder: start the program
  // now installed where this one was started from.
  const InstallLocation place = runningInstallLocation();
  if (!place.folder.empty()) {
    const std::string program = installedProgram(place).string();
    ::execv(program.c_str(), raw.data());
  }
  ::execv("/proc/self/exe", raw.data());
  throw std::runtime_error(std::string("redémarrage impossible: ") + std::strerror(errno));
}

}  // namespace vorena::platform
