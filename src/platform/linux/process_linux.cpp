#include "platform/linux/process_linux.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vorena::platform {

void execSelf(const std::vector<std::string>& argv) {
  std::vector<char*> raw;
  for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
  raw.push_back(nullptr);
  ::execv("/proc/self/exe", raw.data());
  throw std::runtime_error(std::string("redémarrage impossible: ") + std::strerror(errno));
}

}  // namespace vorena::platform
