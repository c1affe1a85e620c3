#pragma once
// The application's command line read into the window's options, or one of the checks run
// without a window. Pure; any thread.
#include <string>
#include <vector>

#include "platform/shell.hpp"

namespace vorena {

struct CommandLine {
  platform::ShellOptions shell;
  // "--automation" given to a build not made for tests: ignored, since the webview would then
  // listen on a loopback port that any account of the machine may connect to.
  bool automationIgnored = false;
  // "--verify-journal" or "--verify-archive FILE": that check alone, then exit.
  enum class Check { None, Journal, Archive };
  Check check = Check::None;
  std::string archive;       // --verify-archive's FILE
  std::string usageProblem;  // French; not empty when the checks' options cannot be read
};

// `args`: the whole argv, program first. `testBuild`: AppConfig::testBuild.
CommandLine readCommandLine(const std::vector<std::string>& args, bool testBuild);

}  // namespace vorena
