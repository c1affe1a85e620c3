/*
 * Pins the application's fixed settings and how the command line is read. readCommandLine takes
 * the arguments, program name first, and whether the build is for tests; its result holds the
 * shell options, the check to run without a window and any usage problem.
 */
#include <gtest/gtest.h>

#include "app/app_config.hpp"
#include "app/command_line.hpp"

using namespace vorena;

TEST(AppConfig, FixedSettings) {
  const auto& c = appConfig();
  EXPECT_EQ(c.productName, "Vorena Desktop");
  EXPECT_EQ(c.version, "0.1.0");
  EXPECT_EQ(c.identifier, "com.vorena.desktop");
  EXPECT_EQ(c.window.label, "main");
  EXPECT_EQ(c.window.title, "Vorena Desktop");
  EXPECT_EQ(c.window.width, 1280);
  EXPECT_EQ(c.window.height, 800);
  EXPECT_EQ(c.window.minWidth, 900);
  EXPECT_EQ(c.window.minHeight, 600);
  EXPECT_EQ(c.devUiUrl, "http://localhost:1420/");
}

// The flag counts only when the whole argument matches, so "--automation=1" neither turns
// automation on nor is reported as ignored.
TEST(CommandLine, AutomationOnlyInABuildForTests) {
  struct Case {
    // Keep at least one element: the failure messages call args.back(), which is undefined on an
    // empty vector.
    std::vector<std::string> args;
    bool testBuild, automation, ignored;
  };
  for (const auto& c : {
           Case{{"vorena-desktop"}, true, false, false},
           Case{{"vorena-desktop", "--automation"}, true, true, false},
           Case{{"vorena-desktop", "--automation"}, false, false, true},
           Case{{"vorena-desktop", "--verify-journal", "--automation"}, false, false, true},
           Case{{"vorena-desktop", "--automation=1"}, true, false, false},
           Case{{"--automation"}, true, false, false},  // the program's own name is no option
       }) {
    const CommandLine line = readCommandLine(c.args, c.testBuild);
    EXPECT_EQ(line.shell.automation, c.automation) << c.args.back() << " test build " << c.testBuild;
    EXPECT_EQ(line.automationIgnored, c.ignored) << c.args.back() << " test build " << c.testBuild;
    // The arguments are kept whole, an ignored flag included.
    EXPECT_EQ(line.shell.argv, c.args);
  }
}

TEST(CommandLine, TheChecksWithoutAWindow) {
  using Check = CommandLine::Check;
  struct Case {
    std::vector<std::string> args;
    Check check;
    std::string archive;
    bool usable;
  };
  // A missing and an empty archive path are both usage problems, yet the check stays Archive. With
  // both checks asked for, Archive and its path "x" are still reported, but the line is unusable.
  for (const auto& c : {
           Case{{"vorena-desktop"}, Check::None, "", true},
           Case{{"vorena-desktop", "--verify-journal"}, Check::Journal, "", true},
           Case{{"vorena-desktop", "--verify-archive", "/tmp/a b.jsonl"}, Check::Archive, "/tmp/a b.jsonl", true},
           Case{{"vorena-desktop", "--verify-archive"}, Check::Archive, "", false},
           Case{{"vorena-desktop", "--verify-archive", ""}, Check::Archive, "", false},
           Case{{"vorena-desktop", "--verify-journal", "--verify-archive", "x"}, Check::Archive, "x", false},
           Case{{"--verify-journal"}, Check::None, "", true},  // the program's own name is no option
       }) {
    const CommandLine line = readCommandLine(c.args, true);
    EXPECT_EQ(line.check, c.check) << c.args.back();
    EXPECT_EQ(line.archive, c.archive) << c.args.back();
    // An empty usageProblem is what marks a line as usable.
    EXPECT_EQ(line.usageProblem.empty(), c.usable) << c.args.back();
  }
}

// The tests run against a build for tests: the constant a release build turns off is on here.
TEST(AppConfig, ThisIsABuildForTests) { EXPECT_TRUE(appConfig().testBuild); }
