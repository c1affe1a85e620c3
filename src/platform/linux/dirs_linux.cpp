#include <glib.h>

#include "platform/dirs.hpp"

namespace vorena::platform {

AppDirs appDirs(const std::string& identifier) {
  // GLib honours XDG_CONFIG_HOME / XDG_DATA_HOME, which the tests point at temp folders.
  std::filesystem::path config = std::filesystem::path(g_get_user_config_dir()) / identifier;
  std::filesystem::path data = std::filesystem::path(g_get_user_data_dir()) / identifier;
  return AppDirs{config, data, data / "logs"};
}

}  // namespace vorena::platform
