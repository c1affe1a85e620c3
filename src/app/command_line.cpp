/*
 * Reads argv in one pass into window options or a check to run without a window, recording
 * problems in the result instead of stopping.
 */
#include "app/command_line.hpp"

namespace vorena {

CommandLine readCommandLine(const std::vector<std::string>& args, bool testBuild) {
  CommandLine line;
  line.shell.argv = args;
  auto choose = [&line](CommandLine::Check check) {
    // Repeating the same check is accepted; only a different one sets the problem.
    if (line.check != CommandLine::Check::None && line.check != check)
      line.usageProblem = "--verify-journal et --verify-archive ne se combinent pas : une vérification à la fois.";
    line.check = check;
  };
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--verify-journal") {
      choose(CommandLine::Check::Journal);
    } else if (args[i] == "--verify-archive") {
      choose(CommandLine::Check::Archive);
      // FILE is consumed here, so the loop never reads it as an option: in "--verify-archive
      // a.gz", i moves from 1 to 2.
      if (i + 1 < args.size() && !args[i + 1].empty())
        line.archive = args[++i];
      else
        line.usageProblem = "--verify-archive attend le fichier de l'archive : vorena-desktop --verify-archive FICHIER";
    } else if (args[i] == "--automation") {
      if (testBuild)
        line.shell.automation = true;
      else
        line.automationIgnored = true;
    }
  }
  return line;
}

}  // namespace vorena
