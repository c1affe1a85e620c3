/*
 * Calls the host's commands by name with JSON arguments and checks two sides: the answer that
 * comes back, and what the in-memory window, process, browser and print queue have recorded. A
 * call goes through HostFixture::call(), which hands it to the router and waits for the outcome.
 * googletest builds a new fixture for each test, so a title, exit code or print job left by one
 * test is not seen by the next. SetUp() registers the commands but not the updater, which a test
 * adds with runSetupHook().
 */
#include <gtest/gtest.h>

#include <fstream>

#include "host_fixture.hpp"

using namespace vorena;
using vorena::bridge::Json;
using vorena::test::HostFixture;

namespace {

// The application's own commands: the names without a plugin's "namespace." prefix.
std::vector<std::string> ownCommandNames(const bridge::Router& router) {
  std::vector<std::string> own;
  // Keeps the order in which the router lists them, which the caller compares: "auth_login" stays,
  // "os.hostname" is dropped for its dot.
  for (const auto& name : router.commandNames())
    if (name.find('.') == std::string::npos) own.push_back(name);
  return own;
}

TEST_F(HostFixture, EveryOwnCommandIsRegisteredInItsModulesOrder) {
  const std::vector<std::string> expected = {
      "auth_login", "auth_cancel_login", "auth_restore", "auth_logout", "auth_access_token", "auth_embed_token",
      "cache_remote_media", "missing_cached_media", "remove_cached_media", "escpos_print_tcp",
      "escpos_print_cups", "list_system_printers", "bluetooth_list_printers", "bluetooth_print"};
  // Vectors compare by length, element and position, so a command without a dot that is added,
  // renamed or moved needs the same change in the list above.
  EXPECT_EQ(ownCommandNames(router), expected);
}

// Every registered command is callable by the page except those kept for the host.
TEST_F(HostFixture, ThePageMayCallEveryCommandButTheHostName) {
  for (const auto& name : router.commandNames()) {
    auto o = call(name, Json::object());
    if (name == "os.hostname") {
      EXPECT_EQ(o.code(), ErrorCode::Forbidden);
      continue;
    }
    // A command may fail here for want of its arguments; only the Forbidden code counts against
    // it.
    if (!o.ok()) {
      EXPECT_NE(o.code(), ErrorCode::Forbidden) << name << ": " << o.error();
    }
  }
}

TEST_F(HostFixture, EdgeCasesOfTheArgumentTable) {
  // A TCP port has 16 bits, at most 65535, so 70000 is a bad argument and not a failed connection.
  auto tcp = call("escpos_print_tcp", Json::parse(R"({"host":"127.0.0.1","port":70000,"data":[1]})"));
  ASSERT_FALSE(tcp.ok());
  // rfind() from position 0 can match only at the start, so this is a "starts with" test that
  // leaves the wording after the colon free.
  EXPECT_EQ(tcp.error().rfind("invalid args `port` for command `escpos_print_tcp`: ", 0), 0u);

  // Null and absent printer both reach the command, which hands the job to the default queue.
  for (const char* args : {R"({"printer":null,"data":[1]})", R"({"data":[1]})"}) {
    auto cups = call("escpos_print_cups", Json::parse(args));
    ASSERT_TRUE(cups.ok()) << cups.error();
  }
  // One job for each pass of the loop: the queue keeps its jobs between calls.
  EXPECT_EQ(printQueue.jobs().size(), 2u);

  auto bt = call("bluetooth_print", Json::parse(R"({"data":[1]})"));
  ASSERT_FALSE(bt.ok());
  EXPECT_EQ(bt.error(), "command bluetooth_print missing required key deviceId");

  // A byte ends at 255, so 300 must be refused and not cut down to fit.
  auto byte = call("bluetooth_print", Json::parse(R"({"deviceId":"x","data":[300]})"));
  ASSERT_FALSE(byte.ok());
  EXPECT_EQ(byte.error().rfind("invalid args `data` for command `bluetooth_print`: ", 0), 0u);

  // A lone string is refused, not taken as a list of one path.
  auto list = call("missing_cached_media", Json::parse(R"({"paths":"/one"})"));
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error().rfind("invalid args `paths` for command `missing_cached_media`: ", 0), 0u);
}

// The sign-in module checks its own parameters, before any browser is opened.
TEST_F(HostFixture, SignInParametersAreCheckedByTheSignInModule) {
  struct Case { const char* params; const char* error; };
  // Each case breaks one rule: a missing key, a number in place of a text, then a text in place of
  // the whole object.
  for (auto [params, error] : {
           Case{R"({"appUrl":"a","apiUrl":"b","clientId":"c","redirectUri":"d"})",
                "invalid args `params` for command `auth_login`: champ `scope` manquant"},
           Case{R"({"appUrl":1,"apiUrl":"b","clientId":"c","redirectUri":"d","scope":"e"})",
                "invalid args `params` for command `auth_login`: champ `appUrl`: entier `1` reçu, texte attendu"},
           Case{R"("a")", "invalid args `params` for command `auth_login`: texte \"a\" reçu, objet attendu"},
       }) {
    // The third case is itself valid JSON, a quoted string, so parsing succeeds and the refusal
    // comes from the command.
    auto o = call("auth_login", Json{{"params", Json::parse(params)}});
    ASSERT_FALSE(o.ok()) << params;
    EXPECT_EQ(o.error(), error);
    EXPECT_EQ(o.code(), ErrorCode::InvalidArgument);
  }
  // One check after the loop covers the three cases, since the browser records what it opened
  // across calls.
  EXPECT_TRUE(browser.opened().empty());
}

TEST_F(HostFixture, UnknownNameChangesNothing) {
  auto before = window.shownTitle();
  auto o = call("set_everything", Json::parse(R"({"value":"x"})"));
  ASSERT_FALSE(o.ok());
  EXPECT_EQ(o.error(), "Command set_everything not found");
  EXPECT_EQ(window.shownTitle(), before);
  // -1 is the fake's starting value, so it shows that exit() was not called.
  EXPECT_EQ(process.exitCode, -1);
}

TEST_F(HostFixture, ShellOperations) {
  EXPECT_EQ(call("app.version").value(), "0.1.0");
  EXPECT_EQ(call("app.name").value(), "Vorena Desktop");
  EXPECT_EQ(call("app.identifier").value(), "com.vorena.desktop");

  ASSERT_TRUE(call("window.set_title", Json::parse(R"({"label":"main","value":"Vorena Desktop 0.1.0"})")).ok());
  EXPECT_EQ(window.shownTitle(), "Vorena Desktop 0.1.0");
  // Read back through the command too, so that setter and getter are shown to work on the same
  // window.
  EXPECT_EQ(call("window.title", Json::parse(R"({"label":"main"})")).value(), "Vorena Desktop 0.1.0");
  auto other = call("window.set_title", Json::parse(R"({"label":"other","value":"x"})"));
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error(), "Fenêtre introuvable: other");
}

// Both operations are in the main window's capability: the fixture's router applies it.
TEST_F(HostFixture, FullscreenOperationsReachTheWindowBothWays) {
  auto is = [this] { return call("window.is_fullscreen", Json::parse(R"({"label":"main"})")); };
  ASSERT_TRUE(is().ok()) << is().error();
  EXPECT_EQ(is().value(), false);

  auto on = call("window.set_fullscreen", Json::parse(R"({"label":"main","value":true})"));
  ASSERT_TRUE(on.ok()) << on.error();
  // A setter that succeeds answers with JSON null, not with the new state.
  EXPECT_TRUE(on.value().is_null());
  EXPECT_TRUE(window.shownFullscreen());
  EXPECT_EQ(is().value(), true);

  // Going back to false catches a setter that ignores its value and only ever turns fullscreen on.
  ASSERT_TRUE(call("window.set_fullscreen", Json::parse(R"({"label":"main","value":false})")).ok());
  EXPECT_FALSE(window.shownFullscreen());
  EXPECT_EQ(is().value(), false);
}

TEST_F(HostFixture, FullscreenOperationsRefuseBadCallsAndLeaveTheWindowAlone) {
  struct Case { const char* cmd; const char* args; const char* error; };
  for (auto [cmd, args, error] : {
           Case{"window.set_fullscreen", R"({"label":"other","value":true})", "Fenêtre introuvable: other"},
           Case{"window.is_fullscreen", R"({"label":"other"})", "Fenêtre introuvable: other"},
           Case{"window.set_fullscreen", R"({"label":"main","value":"true"})",
                "invalid args `value` for command `window.set_fullscreen`: texte \"true\" reçu, booléen attendu"},
           Case{"window.set_fullscreen", R"({"label":"main","value":1})",
                "invalid args `value` for command `window.set_fullscreen`: entier `1` reçu, booléen attendu"},
           Case{"window.set_fullscreen", R"({"label":"main"})", "command window.set_fullscreen missing required key value"},
           Case{"window.is_fullscreen", R"({})", "command window.is_fullscreen missing required key label"},
       }) {
    auto o = call(cmd, Json::parse(args));
    ASSERT_FALSE(o.ok()) << cmd << " " << args;
    EXPECT_EQ(o.error(), error) << args;
    // The window starts out of fullscreen and two of the cases ask for true, so a setter that
    // acted before checking the label or the type would show here.
    EXPECT_FALSE(window.shownFullscreen()) << args;
  }
}

TEST_F(HostFixture, OsInformationExceptTheHostName) {
  // These values come from the OsInfo given in the fixture, not from the machine that runs the
  // test.
  EXPECT_EQ(call("os.platform").value(), "linux");
  EXPECT_EQ(call("os.arch").value(), "x86_64");
  EXPECT_EQ(call("os.locale").value(), "fr-FR");
  auto host = call("os.hostname");
  ASSERT_FALSE(host.ok());
  // "not allowed" differs from the "not found" of an unknown name: the command exists but the page
  // may not use it.
  EXPECT_EQ(host.error(), "Command os.hostname not allowed by ACL");
}

TEST_F(HostFixture, ProcessOperationsReachTheProcess) {
  ASSERT_TRUE(call("process.exit", Json::parse(R"({"code":3})")).ok());
  EXPECT_EQ(process.exitCode, 3);
  // Without a code the exit code is 0; the 3 left by the call before proves that this second call
  // arrived.
  ASSERT_TRUE(call("process.exit").ok());
  EXPECT_EQ(process.exitCode, 0);
  ASSERT_TRUE(call("process.restart").ok());
  EXPECT_EQ(process.restarts, 1);
}

TEST_F(HostFixture, UpdaterArrivesWithTheSetupHook) {
  // SetUp() has not run the setup hook, so the name is still unknown to the router.
  EXPECT_EQ(call("updater.check").error(), "Command updater.check not found");
  // An endpoint without TLS does not stop the start; each check refuses it.
  AppConfig insecure = appConfig();
  insecure.updaterEndpoint = "http://localhost:3110/desktop/latest.json";
  // The hook adds the command to the router already in use, so the same call() now finds it.
  ASSERT_TRUE(runSetupHook(router, insecure).ok());
  auto check = call("updater.check");
  ASSERT_FALSE(check.ok());
  EXPECT_EQ(check.error(), "the updater endpoint must use HTTPS: http://localhost:3110/desktop/latest.json");
}

TEST_F(HostFixture, SetupHookFailsOnUnusableUpdaterSettings) {
  AppConfig broken = appConfig();
  broken.updaterEndpoint = "not a url";
  auto s = runSetupHook(router, broken);
  ASSERT_FALSE(s.ok());
  // The error has to quote the bad setting; the rest of its wording is free.
  EXPECT_NE(s.error().find("not a url"), std::string::npos);
}

TEST_F(HostFixture, LogRecordsReachTheLogFile) {
  ASSERT_TRUE(call("log.log", Json::parse(R"({"level":5,"message":"uncaught error: x","location":"f@a.js:1:2"})")).ok());
  ASSERT_TRUE(call("log.log", Json::parse(R"({"level":1,"message":"trace line"})")).ok());
  auto bad = call("log.log", Json::parse(R"({"level":0,"message":"m"})"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().rfind("invalid args `level` for command `log.log`: ", 0), 0u);
  // The logger may hold records in memory, so they must be flushed before the file is read.
  log->flush();
  std::ifstream in(logDir / plugins::kLogFileName);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  // The location gets brackets of its own after the level; the trace record, sent without one, has
  // the level alone.
  EXPECT_NE(content.find("[error] [f@a.js:1:2] uncaught error: x"), std::string::npos) << content;
  EXPECT_NE(content.find("[trace] trace line"), std::string::npos) << content;
}

}  // namespace
