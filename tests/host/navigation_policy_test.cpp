/*
 * Checks the decisions that keep the app's window on its own pages and its frames on the
 * configured platform, together with the helpers around them: the budget of openings per gesture,
 * the attachment check and the shortening of addresses for the log. Most decisions run through one
 * table, whose rows pair a request with the verdict expected from a policy built for one platform
 * address. The other policy tests build their own, with a development server or with no platform
 * at all. The budget is given made-up times, so no test has to wait. Tests share no state.
 */
#include <gtest/gtest.h>

#include "web/gesture_budget.hpp"
#include "web/navigation_policy.hpp"

using namespace vorena;
using namespace vorena::web;

namespace {

// The development build's UI server.
constexpr const char* kDevUi = "http://localhost:1420/";

constexpr auto Load = NavigationVerdict::Load;
constexpr auto Refuse = NavigationVerdict::Refuse;
constexpr auto Outside = NavigationVerdict::OpenOutside;
constexpr auto Nav = NavigationStage::Navigation;
constexpr auto Popup = NavigationStage::NewWindow;
constexpr auto Answer = NavigationStage::Response;
constexpr auto Main = FrameKind::Main;
constexpr auto Sub = FrameKind::Sub;
// With this kind the policy cannot tell the window from a frame, so the table expects Load for app
// pages and platform pages alike.
constexpr auto Either = FrameKind::Unknown;
constexpr auto Link = NavigationTrigger::Link;
constexpr auto Other = NavigationTrigger::Other;

// One row of the table. The name becomes the end of the test's name, so it must be unique and hold
// only letters, digits and underscores.
struct Case {
  const char* name;
  NavigationAsk ask;
  NavigationVerdict verdict;
};

// GoogleTest finds this by the namespace of Case, so it must stay in the same one. A failing row
// then shows its name instead of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The defaults describe a navigation started by a script: no gesture, and a trigger that is
// neither link nor form.
NavigationAsk nav(FrameKind frame, const char* url, bool gesture = false, NavigationTrigger trigger = Other) {
  return {Nav, frame, url, gesture, trigger};
}
// The frame and the trigger are fixed, so a popup row varies in address and gesture alone. The row
// for a posted form needs another trigger and spells out its request.
NavigationAsk popup(const char* url, bool gesture) { return {Popup, Either, url, gesture, Link}; }
// An answer carries no gesture, so nothing here can end in the browser: the verdict is Load or
// Refuse, from the frame, the address and the two last flags.
NavigationAsk answer(FrameKind frame, const char* url, bool attachment = false, bool displayable = true) {
  return {Answer, frame, url, false, Other, attachment, displayable};
}

class Navigation : public ::testing::TestWithParam<Case> {};

TEST_P(Navigation, KeepsTheWindowOnTheAppAndFramesOnThePlatform) {
  NavigationPolicy policy("https://app.vorena.io/");
  EXPECT_EQ(policy.decide(GetParam().ask), GetParam().verdict);
}

INSTANTIATE_TEST_SUITE_P(
    Policy, Navigation,
    ::testing::Values(
        // Where either frame may go while WebKit does not say which one asks.
        Case{"app_start_page", nav(Either, "vorena://app/index.html"), Load},
        Case{"app_route", nav(Either, "vorena://app/dashboard"), Load},
        Case{"platform_page", nav(Either, "https://app.vorena.io/orders?shell=embedded&token=t"), Load},
        Case{"platform_subdomain", nav(Either, "https://eu.app.vorena.io/orders"), Load},
        Case{"platform_explicit_default_port", nav(Either, "https://app.vorena.io:443/orders"), Load},
        Case{"platform_host_in_capitals", nav(Either, "https://APP.Vorena.io/orders"), Load},
        Case{"print_frame_blank", nav(Either, "about:blank"), Load},
        Case{"print_frame_srcdoc", nav(Either, "about:srcdoc"), Load},
        Case{"platform_other_port", nav(Either, "https://app.vorena.io:8443/"), Refuse},
        Case{"platform_host_over_http", nav(Either, "http://app.vorena.io/"), Refuse},
        Case{"lookalike_longer_host", nav(Either, "https://app.vorena.io.evil.example/"), Refuse},
        Case{"lookalike_suffix", nav(Either, "https://evilapp.vorena.io/"), Refuse},
        Case{"platform_as_credentials", nav(Either, "https://app.vorena.io@evil.example/"), Refuse},
        Case{"app_as_credentials", nav(Either, "vorena://app@evil.example/"), Refuse},
        Case{"app_lookalike_host", nav(Either, "vorena://application/"), Refuse},
        Case{"dev_server_in_release", nav(Either, "http://localhost:1420/"), Refuse},
        Case{"blob", nav(Either, "blob:https://app.vorena.io/5b1c"), Refuse},
        Case{"data", nav(Either, "data:text/html,<p>x</p>"), Refuse},
        Case{"javascript", nav(Either, "javascript:alert(1)", true, Link), Refuse},
        Case{"local_file_clicked", nav(Either, "file:///etc/passwd", true, Link), Refuse},
        Case{"empty", nav(Either, ""), Refuse},
        // Outside addresses: the browser, on the user's gesture only.
        Case{"outside_by_script", nav(Either, "https://evil.example/login"), Refuse},
        Case{"outside_link_clicked", nav(Either, "https://help.vorena.example/a", true, Link), Outside},
        Case{"outside_from_click_handler", nav(Either, "http://help.vorena.example/a", true, Other), Outside},
        Case{"outside_form_posted", nav(Either, "https://evil.example/", true, NavigationTrigger::Form), Refuse},
        Case{"outside_reload", nav(Either, "https://evil.example/", true, NavigationTrigger::Reload), Refuse},
        Case{"outside_history", nav(Either, "https://evil.example/", true, NavigationTrigger::BackForward), Refuse},
        // When the frame is known.
        Case{"main_to_platform", nav(Main, "https://app.vorena.io/orders"), Refuse},
        Case{"main_to_blank", nav(Main, "about:blank"), Refuse},
        Case{"main_to_app", nav(Main, "vorena://app/pos"), Load},
        Case{"frame_to_app", nav(Sub, "vorena://app/index.html"), Refuse},
        Case{"frame_to_platform", nav(Sub, "https://app.vorena.io/orders"), Load},
        // New windows are never made in the app.
        Case{"popup_clicked", popup("https://help.vorena.example/chat?from=app", true), Outside},
        Case{"popup_platform_clicked", popup("https://app.vorena.io/orders", true), Outside},
        Case{"popup_by_script", popup("https://help.vorena.example/", false), Refuse},
        Case{"popup_local_file", popup("file:///etc/passwd", true), Refuse},
        Case{"popup_app_page", popup("vorena://app/index.html", true), Refuse},
        Case{"popup_form_posted", {Popup, Either, "https://evil.example/collect", true, NavigationTrigger::Form}, Refuse},
        // Answers: shown where they belong, never saved.
        Case{"answer_app_in_main", answer(Main, "vorena://app/index.html"), Load},
        Case{"answer_platform_in_main", answer(Main, "https://app.vorena.io/orders"), Refuse},
        Case{"answer_outside_in_main", answer(Main, "https://evil.example/"), Refuse},
        Case{"answer_platform_in_frame", answer(Sub, "https://app.vorena.io/orders"), Load},
        Case{"answer_app_in_frame", answer(Sub, "vorena://app/index.html"), Refuse},
        Case{"answer_outside_in_frame", answer(Sub, "https://evil.example/"), Refuse},
        Case{"answer_attachment_in_frame", answer(Sub, "https://app.vorena.io/export.csv", true), Refuse},
        Case{"answer_attachment_in_main", answer(Main, "vorena://app/index.html", true), Refuse},
        Case{"answer_not_displayable", answer(Sub, "https://app.vorena.io/export.bin", false, false), Refuse}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NavigationPolicy, TheDevelopmentServerIsTheAppOnlyInADevelopmentBuild) {
  // Both policies have the same platform and differ in the second argument alone, so any
  // difference in verdict comes from the development address.
  NavigationPolicy release("http://localhost:3110"), dev("http://localhost:3110", kDevUi);
  for (const char* url : {"http://localhost:1420/", "http://localhost:1420/pos"}) {
    EXPECT_EQ(dev.decide(answer(Main, url)), Load) << url;
    EXPECT_EQ(release.decide(answer(Main, url)), Refuse) << url;
  }
  // The development address is added to the app's own scheme and does not replace it.
  EXPECT_TRUE(dev.isAppPage("vorena://app/index.html"));
  // The platform shares the host localhost with the development server. Port 3110 against 1420 is
  // all that keeps it out of the main frame.
  EXPECT_EQ(dev.decide(answer(Main, "http://localhost:3110/dashboard")), Refuse);
  EXPECT_EQ(dev.decide(answer(Sub, "http://localhost:3110/dashboard?token=t")), Load);
}

TEST(NavigationPolicy, NoFrameMayShowAnythingWithoutAPlatform) {
  // An empty platform address must match nothing, rather than everything. The app's own pages do
  // not depend on it and still load.
  NavigationPolicy policy("");
  EXPECT_EQ(policy.decide(answer(Sub, "http://localhost:3110/dashboard")), Refuse);
  EXPECT_EQ(policy.decide(nav(Either, "vorena://app/index.html")), Load);
}

TEST(NavigationPolicy, IsAppPage) {
  NavigationPolicy policy("http://localhost:3110");
  for (const char* url : {"vorena://app/index.html", "vorena://app/dashboard?x=1", "vorena://app"})
    EXPECT_TRUE(policy.isAppPage(url)) << url;
  // "application" merely begins with the app's host, and in "app@evil" the host is evil. The last
  // address is refused because this policy was given no development server.
  for (const char* url : {"", "about:blank", "vorena://app@evil/", "vorena://application/", "http://localhost:3110/",
                          "http://localhost:1420/"})
    EXPECT_FALSE(policy.isAppPage(url)) << url;
}

TEST(GestureBudget, OneOpeningPerGesture) {
  using namespace std::chrono_literals;
  // A new budget allows its first opening without any userInput() before it.
  GestureBudget budget;
  const auto t0 = GestureBudget::Clock::time_point{} + 1h;
  EXPECT_TRUE(budget.spend(t0)) << "the first opening";
  // What a click's handler and its timers open after the first.
  for (auto later : {0ms, 1ms, 200ms, 1000ms, 1999ms}) EXPECT_FALSE(budget.spend(t0 + later)) << later.count();
  // Refused openings do not push the quiet time back.
  EXPECT_TRUE(budget.spend(t0 + 2000ms));
  // The opening at 2000 ms starts a quiet time of its own, so 500 ms later is too early.
  EXPECT_FALSE(budget.spend(t0 + 2500ms));
  // The user's next press allows the next one at once, and only one.
  budget.userInput();
  // This is 600 ms after the last allowed opening, well inside the 2000 ms of quiet, so the press
  // alone lets it through.
  EXPECT_TRUE(budget.spend(t0 + 2600ms));
  EXPECT_FALSE(budget.spend(t0 + 2601ms));
  // Presses do not add up: two of them still allow one opening, at 2602 ms, and the one at 2603 ms
  // is refused.
  budget.userInput();
  budget.userInput();
  EXPECT_TRUE(budget.spend(t0 + 2602ms));
  EXPECT_FALSE(budget.spend(t0 + 2603ms));
}

TEST(NavigationPolicy, Attachment) {
  // The word before the first semicolon decides, without regard to case or to the blanks around
  // it.
  for (const char* value : {"attachment", "Attachment; filename=\"caisse.txt\"", " \tattachment ;filename=a", "ATTACHMENT"})
    EXPECT_TRUE(isAttachment(value)) << value;
  // The word must match whole, so "attachments" fails, and "attachment" as the value of a
  // parameter does not count.
  for (const char* value : {"", "inline", "inline; filename=\"attachment\"", "attachments", "form-data; name=attachment"})
    EXPECT_FALSE(isAttachment(value)) << value;
}

TEST(NavigationPolicy, UrlForLogDropsWhatMayHoldATokenAndStaysShort) {
  // The address ends at the first ? or #, whichever comes first. In the next case the ? stands
  // after the # and goes with it.
  EXPECT_EQ(urlForLog("http://localhost:3110/dashboard?shell=embedded&token=secret#top"), "http://localhost:3110/dashboard");
  EXPECT_EQ(urlForLog("https://a.example/b#x?token=secret"), "https://a.example/b");
  EXPECT_EQ(urlForLog("blob:http://localhost:3110/5b1c"), "blob:http://localhost:3110/5b1c");
  // Cut before a character that straddles the limit, never inside it.
  const std::string longData = "data:text/plain," + std::string(183, 'a') + "é" + std::string(100000, 'b');
  // The prefix has 16 bytes, and 183 more make 199. The é takes bytes 200 and 201, so a limit of
  // 200 would split it; the cut falls back to 199 and the ellipsis follows.
  EXPECT_EQ(urlForLog(longData), "data:text/plain," + std::string(183, 'a') + "…");
}

}  // namespace
