#include "app/command_line.hpp"

namespace vorena {

CommandLine readCommandLine(const std::vector<std::string>& args, bool testBuild) {
  CommandLine line;
  line.shell.argv = args;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] != "--automation") continue;
    if (testBuild)
      line.shell.automation = true;
    else
      line.automationIgnored = true;
  }
  return line;
}

}  // namespace vorena
