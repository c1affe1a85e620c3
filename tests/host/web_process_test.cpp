// What the window does when its web process ends: the log line names the cause, and a page
// that keeps bringing the process down stops being reloaded for a while.
#include <gtest/gtest.h>

#include "web/web_process.hpp"

using namespace vorena::web;
using namespace std::chrono_literals;

TEST(WebProcessEnd, TheLineNamesTheCauseWithItsCode) {
  struct Case {
    WebProcessEnd why;
    std::string line;
  };
  const Case cases[] = {
      {WebProcessEnd::Crashed, "webview: processus web arrêté [crashed]: plantage; l'interface est rechargée"},
      {WebProcessEnd::ExceededMemory,
       "webview: processus web arrêté [exceeded_memory]: mémoire permise dépassée; l'interface est rechargée"},
      {WebProcessEnd::TerminatedByApi,
       "webview: processus web arrêté [terminated]: arrêté par le système ou bloqué; l'interface est rechargée"},
      {WebProcessEnd::Other, "webview: processus web arrêté [unknown]: cause inconnue; l'interface est rechargée"},
  };
  for (const Case& c : cases) EXPECT_EQ(webProcessEndLine(c.why, true), c.line);
  EXPECT_EQ(webProcessEndLine(WebProcessEnd::Crashed, false),
            "webview: processus web arrêté [crashed]: plantage; trop d'arrêts en une minute, l'interface n'est plus rechargée");
}

TEST(WebProcessRecovery, ReloadsThreeTimesAMinuteAtMost) {
  WebProcessRecovery recovery;
  const auto t0 = WebProcessRecovery::Clock::time_point{} + 1h;
  EXPECT_TRUE(recovery.mayReload(t0));
  EXPECT_TRUE(recovery.mayReload(t0 + 1s));
  EXPECT_TRUE(recovery.mayReload(t0 + 2s));
  EXPECT_FALSE(recovery.mayReload(t0 + 3s));
  EXPECT_FALSE(recovery.mayReload(t0 + 59s));
  // A minute after the first, one more is allowed; the refused ones did not count.
  EXPECT_TRUE(recovery.mayReload(t0 + 60s));
  EXPECT_FALSE(recovery.mayReload(t0 + 60s));
  EXPECT_TRUE(recovery.mayReload(t0 + 10min));
}
