// The sign-in listener against real sockets: what it answers, when its wait ends, how it
// survives clients that are slow, silent, oversized or not HTTP at all, and that it answers
// only the user's own programs, on both loopbacks.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "auth/callback_listener.hpp"
#include "other_account.hpp"
#include "platform/fixed_socket_owners.hpp"
#include "platform/linux/socket_owner_procnet.hpp"
#include "raw_http.hpp"

namespace {

using namespace vorena;
using namespace vorena::auth;
using namespace std::chrono_literals;
using vorena::test::connectLoopback;
using vorena::test::getRequest;
using vorena::test::parseRawResponse;
using vorena::test::rawExchange;
using vorena::test::readToEnd;
using vorena::test::sendBytes;
using Clock = std::chrono::steady_clock;

// The system's own answer: the tests' clients run as the tests' user unless they say otherwise.
platform::ProcNetSocketOwners systemOwners;

std::unique_ptr<CallbackListener> openListener(ListenerOptions options = {},
                                               platform::SocketOwners& owners = systemOwners) {
  options.port = 0;
  auto opened = CallbackListener::open(owners, options);
  if (!opened) ADD_FAILURE() << opened.error();
  return opened ? std::move(opened.value()) : nullptr;
}

// The deadline is fixed before the thread starts, so thread start-up counts against it. The
// listener is captured by reference and must outlive the future. A future from std::async blocks
// in its destructor until the wait returns, so a test that leaves early can still take up to
// `within` to finish.
std::future<WaitResult> waitInBackground(CallbackListener& l, Clock::duration within) {
  auto deadline = Clock::now() + within;
  return std::async(std::launch::async, [&l, deadline] { return l.wait(deadline); });
}

// The next answer of a wait that should already be decided (never the listener's deadline).
WaitResult settle(std::future<WaitResult>& f) {
  // Shorter than the 20 s that callers give their waits, so a wait that missed its callback is
  // reported here instead of surfacing later as Expired.
  if (f.wait_for(10s) != std::future_status::ready) {
    ADD_FAILURE() << "the wait did not end";
    return {WaitResult::Kind::Failed, {}, "timeout"};
  }
  // Empties the future, so each wait can be settled only once.
  return f.get();
}

// A browser's callback on `family`'s loopback ends the wait with its target and gets the answer.
void expectCallbackEndsTheWait(CallbackListener& l, std::future<WaitResult>& waiting, const std::string& target,
                               int family = AF_INET) {
  int fd = connectLoopback(l.port(), family);
  ASSERT_GE(fd, 0) << "nobody listens there";
  ASSERT_TRUE(sendBytes(fd, getRequest(target)));
  auto result = settle(waiting);
  EXPECT_EQ(result.kind, WaitResult::Kind::Callback);
  EXPECT_EQ(result.target, target);
  l.answer(200, "text/plain", "ok");
  auto answer = parseRawResponse(readToEnd(fd));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "ok");
  ::close(fd);
}

TEST(CallbackListenerOpen, BindsTheLoopbackAndRefusesASecondListenerOnThePort) {
  auto first = openListener();
  ASSERT_TRUE(first);
  EXPECT_NE(first->port(), 0);
  ListenerOptions same;
  same.port = first->port();
  auto second = CallbackListener::open(systemOwners, same);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "Impossible d'ouvrir le port " + std::to_string(first->port()) + ": adresse déjà utilisée");

  // Once closed, the port can be taken again (address reuse, nothing left behind).
  first->close();
  EXPECT_FALSE(first->isOpen());
  EXPECT_EQ(connectLoopback(same.port), -1);
  auto third = CallbackListener::open(systemOwners, same);
  ASSERT_TRUE(third.ok()) << third.error();
}

TEST(CallbackListenerOpen, DefaultsAreTheFixedSignInAddress) {
  ListenerOptions defaults;
  EXPECT_EQ(defaults.port, 8462);
}

// "localhost" may lead to either loopback: a callback through each ends the wait, on one port.
TEST(CallbackListenerOpen, ListensOnBothLoopbacksOnOnePort) {
  for (int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family == AF_INET ? "127.0.0.1" : "[::1]");
    auto listener = openListener();
    ASSERT_TRUE(listener);
    EXPECT_TRUE(listener->listensOnIpv6());
    auto waiting = waitInBackground(*listener, 20s);
    expectCallbackEndsTheWait(*listener, waiting, "/callback?via=" + std::to_string(family), family);
  }
}

// Another account's program listening first on either loopback would receive the browser's
// callback: the listener refuses to open rather than leave it there.
TEST(CallbackListenerOpen, APortTakenOnEitherLoopbackIsRefusedWithThePortText) {
  for (int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family == AF_INET ? "127.0.0.1" : "[::1]");
    // The squatter takes a port free on both, on its loopback only.
    auto probe = openListener();
    ASSERT_TRUE(probe);
    const std::uint16_t port = probe->port();
    probe->close();
    int squatter = test::listenOnLoopback(family, port);
    ASSERT_GE(squatter, 0);

    ListenerOptions options;
    options.port = port;
    auto opened = CallbackListener::open(systemOwners, options);
    ASSERT_FALSE(opened.ok()) << "opened beside a squatter";
    EXPECT_EQ(opened.error(), "Impossible d'ouvrir le port " + std::to_string(port) + ": adresse déjà utilisée");
    ::close(squatter);
    // Nothing of the failed attempt is left on the other loopback.
    auto again = CallbackListener::open(systemOwners, options);
    EXPECT_TRUE(again.ok()) << again.error();
  }
}

// Runs `check` in a child inside a network namespace of its own whose loopback has no IPv6
// address; its exit code is the answer (0: passed). Skipped where namespaces are not allowed.
int inNamespaceWithoutIpv6(const std::function<int()>& check) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::unshare(CLONE_NEWNET) != 0) ::_exit(77);
    // Writes through /proc/sys/net reach the namespace of the writer.
    for (const char* knob : {"/proc/sys/net/ipv6/conf/all/disable_ipv6", "/proc/sys/net/ipv6/conf/default/disable_ipv6",
                             "/proc/sys/net/ipv6/conf/lo/disable_ipv6"}) {
      std::ofstream(knob) << "1\n";
    }
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    if (::ioctl(s, SIOCGIFFLAGS, &request) != 0) ::_exit(78);
    request.ifr_flags |= IFF_UP;
    if (::ioctl(s, SIOCSIFFLAGS, &request) != 0) ::_exit(78);
    ::close(s);
    ::_exit(check());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(CallbackListenerOpen, WithoutAnIpv6LoopbackItListensOnIpv4Alone) {
  int code = inNamespaceWithoutIpv6([] {
    sockaddr_in6 any6{};
    any6.sin6_family = AF_INET6;
    any6.sin6_addr = in6addr_loopback;
    int probe = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&any6), sizeof any6) == 0) return 10;
    ListenerOptions options;
    options.port = 8462;  // a namespace of its own: the fixed port is free
    auto opened = CallbackListener::open(systemOwners, options);
    if (!opened) return 11;
    auto& listener = *opened.value();
    if (listener.listensOnIpv6()) return 12;
    auto waiting = std::async(std::launch::async, [&] { return listener.wait(Clock::now() + 10s); });
    int fd = connectLoopback(8462);
    if (fd < 0 || !sendBytes(fd, getRequest("/callback?v4"))) return 13;
    auto result = waiting.get();
    if (result.kind != WaitResult::Kind::Callback || result.target != "/callback?v4") return 14;
    ::close(fd);
    return 0;
  });
  if (code == 77) GTEST_SKIP() << "no network namespace allowed here";
  EXPECT_EQ(code, 0) << "10: ::1 still there, 11: not opened, 12: IPv6 claimed, 13: no IPv4, 14: no callback";
}

// The match is a case-sensitive prefix test on the raw target, whatever the method: "/callbackxyz"
// and a DELETE count, while "//callback" and the absolute URL form get a 404.
TEST(CallbackListenerRouting, OnlyTargetsBeginningWithCallbackEndTheWait) {
  struct Case {
    std::string method, target;
    bool callback;
  };
  const std::vector<Case> cases = {
      {"GET", "/favicon.ico", false},   {"GET", "/", false},
      {"GET", "/callbac", false},       {"GET", "/Callback?code=1", false},
      {"GET", "//callback", false},     {"GET", "http://localhost:8462/callback", false},
      {"GET", "/callback", true},       {"GET", "/callback?code=a&state=b", true},
      {"GET", "/callbackxyz", true},    {"POST", "/callback/extra?x=1", true},
      {"DELETE", "/callback#frag", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    auto listener = openListener();
    ASSERT_TRUE(listener);
    auto waiting = waitInBackground(*listener, 20s);
    if (!c.callback) {
      auto answer = parseRawResponse(rawExchange(listener->port(), getRequest(c.target, c.method)));
      EXPECT_EQ(answer.statusLine, "HTTP/1.1 404 Not Found");
      EXPECT_EQ(answer.headers["content-type"], "text/plain; charset=UTF-8");
      EXPECT_EQ(answer.body, "Not found");
      // A future still pending after 50 ms shows that the 404 was sent from inside the wait,
      // without returning to the caller.
      EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout) << "a 404 ended the wait";
      // The wait goes on: a callback still ends it.
      std::thread([port = listener->port()] { rawExchange(port, getRequest("/callback")); }).detach();
      auto result = settle(waiting);
      EXPECT_EQ(result.kind, WaitResult::Kind::Callback);
      EXPECT_EQ(result.target, "/callback");
      listener->answer(200, "text/plain", "ok");
    } else {
      int fd = connectLoopback(listener->port());
      ASSERT_TRUE(sendBytes(fd, getRequest(c.target, c.method)));
      // The client's connection stays open and unanswered when the wait returns, so the target is
      // checked first and the reply is read only after answer() has been called.
      auto result = settle(waiting);
      EXPECT_EQ(result.kind, WaitResult::Kind::Callback);
      EXPECT_EQ(result.target, c.target);
      listener->answer(200, "text/html; charset=utf-8", "<p>page</p>");
      auto answer = parseRawResponse(readToEnd(fd));
      ::close(fd);
      EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
      EXPECT_EQ(answer.headers["content-type"], "text/html; charset=utf-8");
      // "<p>page</p>" is 3 + 4 + 4 = 11 bytes.
      EXPECT_EQ(answer.headers["content-length"], "11");
      EXPECT_EQ(answer.body, "<p>page</p>");
    }
  }
}

// An empty content type leaves the header out altogether, while Content-Length is still sent as 0
// so the client knows that no body follows.
TEST(CallbackListenerAnswer, AnEmptyAnswerIsABare500) {
  auto listener = openListener();
  ASSERT_TRUE(listener);
  auto waiting = waitInBackground(*listener, 20s);
  int fd = connectLoopback(listener->port());
  sendBytes(fd, getRequest("/callback?x"));
  ASSERT_EQ(settle(waiting).kind, WaitResult::Kind::Callback);
  listener->answer(500, "", "");
  std::string raw = readToEnd(fd);
  ::close(fd);
  auto answer = parseRawResponse(raw);
  EXPECT_EQ(answer.statusLine, "HTTP/1.1 500 Internal Server Error");
  // Uses count because indexing would give an empty string for a missing header as well as for an
  // empty one.
  EXPECT_EQ(answer.headers.count("content-type"), 0u);
  EXPECT_EQ(answer.headers["content-length"], "0");
  EXPECT_EQ(answer.body, "");
  // Answering twice is harmless; the connection is already gone.
  listener->answer(200, "text/plain", "again");
}

// A callback that is not the right one is answered on its own connection, and the same
// listener waits on, with the same deadline, for the next.
TEST(CallbackListenerAnswer, AfterAnsweringACallbackTheWaitCanGoOn) {
  auto listener = openListener();
  ASSERT_TRUE(listener);
  // Taken once and shared by both rounds, so the second wait gets only what the first left of the
  // 20 s.
  const auto deadline = Clock::now() + 20s;
  // One callback through the listener: the wait it ends, then the answer its connection reads.
  auto roundTrip = [&](const std::string& target, int status, const std::string& body) {
    auto waited = std::async(std::launch::async, [&] { return listener->wait(deadline); });
    // In the second round this also shows that the callback already answered is not reported
    // again.
    EXPECT_EQ(waited.wait_for(50ms), std::future_status::timeout) << "the wait ended without a request";
    int client = connectLoopback(listener->port());
    EXPECT_TRUE(sendBytes(client, getRequest(target)));
    auto result = settle(waited);
    EXPECT_EQ(result.kind, WaitResult::Kind::Callback);
    EXPECT_EQ(result.target, target);
    listener->answer(status, "text/plain; charset=utf-8", body);
    auto answer = parseRawResponse(readToEnd(client));
    ::close(client);
    return answer;
  };
  auto refused = roundTrip("/callback?state=forged", 400, "refused");
  EXPECT_EQ(refused.statusLine, "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(refused.body, "refused");
  EXPECT_EQ(roundTrip("/callback?state=real", 200, "ok").body, "ok");
}

TEST(CallbackListenerDeadline, EndsAtTheDeadlineWithOrWithoutIdleClients) {
  for (int idleClients : {0, 3}) {
    SCOPED_TRACE(std::to_string(idleClients) + " idle clients");
    auto listener = openListener();  // each idle client may stay for 10 s on its own
    ASSERT_TRUE(listener);
    std::vector<int> idle;
    for (int i = 0; i < idleClients; ++i) idle.push_back(connectLoopback(listener->port()));
    // The target would match, but without the end of its line the request is not complete and must
    // not count as a callback.
    if (idleClients) sendBytes(idle[0], "GET /callback?code=1");  // half a request line, never finished
    auto start = Clock::now();
    WaitResult r = listener->wait(start + 300ms);
    auto elapsed = Clock::now() - start;
    EXPECT_EQ(r.kind, WaitResult::Kind::Expired);
    // The deadline is derived from `start`, so a shorter time would mean that the wait gave up
    // early.
    EXPECT_GE(elapsed, 300ms);
    EXPECT_LT(elapsed, 3s) << "a client extended the deadline";
    for (int fd : idle) ::close(fd);
  }
}

// The kind tells the two endings apart: a wait that merely ran out its 10 s would be Expired, not
// Failed, and would not need an error text.
TEST(CallbackListenerDeadline, AWaitAfterCloseFailsAtOnce) {
  auto listener = openListener();
  ASSERT_TRUE(listener);
  listener->close();
  WaitResult r = listener->wait(Clock::now() + 10s);
  EXPECT_EQ(r.kind, WaitResult::Kind::Failed);
  EXPECT_FALSE(r.error.empty());
}

// Each bad client is left in place while a favicon request and then the callback arrive: the
// listener must answer both promptly (the per-client limit is far longer than the test).
TEST(CallbackListenerBadInput, GarbageNeitherCrashesNorBlocksNorEndsTheWait) {
  struct Case {
    std::string name;
    std::string bytes;           // sent by the bad client
    bool expectAnswer;           // whether the listener answers it before closing
    std::string expectedStatus;  // when it does
  };
  const std::string huge = "GET /favicon.ico HTTP/1.1\r\nX-Filler: " + std::string(1 << 20, 'a');
  const std::vector<Case> cases = {
      {"silent", "", false, ""},
      {"slow half line", "GET /callb", false, ""},
      {"not HTTP", "HELLO THERE\r\n\r\n", true, "HTTP/1.1 400 Bad Request"},
      {"TLS hello", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n", 13), true,
       "HTTP/1.1 400 Bad Request"},
      {"no version", "GET /callback?code=1\r\n\r\n", true, "HTTP/1.1 400 Bad Request"},
      {"huge header", huge, true, "HTTP/1.1 431 Request Header Fields Too Large"},
      {"endless request line", std::string(100000, 'A'), true, "HTTP/1.1 400 Bad Request"},
      {"binary zeros", std::string(64, '\0'), false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto listener = openListener();
    ASSERT_TRUE(listener);
    auto waiting = waitInBackground(*listener, 20s);
    int bad = connectLoopback(listener->port());
    ASSERT_GE(bad, 0);
    std::thread sender([bad, bytes = c.bytes] { sendBytes(bad, bytes); });

    auto favicon = parseRawResponse(rawExchange(listener->port(), getRequest("/favicon.ico")));
    EXPECT_EQ(favicon.status, 404) << "another client was held up";
    EXPECT_EQ(waiting.wait_for(20ms), std::future_status::timeout);

    if (c.expectAnswer) {
      std::string answer = readToEnd(bad);
      EXPECT_EQ(answer.substr(0, c.expectedStatus.size()), c.expectedStatus);
    }
    expectCallbackEndsTheWait(*listener, waiting, "/callback?code=ok");
    listener->close();
    sender.join();
    ::close(bad);
  }
}

TEST(CallbackListenerBadInput, IdleClientsAreDroppedAfterTheirOwnLimitWhileTheWaitGoesOn) {
  ListenerOptions options;
  options.connectionTimeout = 100ms;
  auto listener = openListener(options);
  ASSERT_TRUE(listener);
  auto waiting = waitInBackground(*listener, 20s);
  int idle = connectLoopback(listener->port());
  auto start = Clock::now();
  EXPECT_EQ(readToEnd(idle), "");  // closed by the listener, not by the 5 s receive limit
  // An empty read could also come from the client's own 5 s limit; staying under 4 s rules that
  // out.
  EXPECT_LT(Clock::now() - start, 4s);
  ::close(idle);
  EXPECT_EQ(waiting.wait_for(0ms), std::future_status::timeout);
  // The exchange blocks until the answer, which this thread sends only after settling the wait, so
  // it runs elsewhere. The port is copied because a detached thread may outlive the listener.
  std::thread([port = listener->port()] { rawExchange(port, getRequest("/callback")); }).detach();
  EXPECT_EQ(settle(waiting).kind, WaitResult::Kind::Callback);
  listener->answer(200, "text/plain", "x");
}

TEST(CallbackListenerBadInput, AFloodOfConnectionsDropsTheOldestAndStillServes) {
  ListenerOptions options;
  options.maxConnections = 4;
  auto listener = openListener(options);
  ASSERT_TRUE(listener);
  auto waiting = waitInBackground(*listener, 20s);
  std::vector<int> flood;
  for (int i = 0; i < 40; ++i) flood.push_back(connectLoopback(listener->port()));
  // Some come and go at once, with or without a word.
  for (int i = 0; i < 10; ++i) ::close(connectLoopback(listener->port()));
  int rude = connectLoopback(listener->port());
  linger reset{1, 0};
  ::setsockopt(rude, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  sendBytes(rude, "GET /fav");
  ::close(rude);

  expectCallbackEndsTheWait(*listener, waiting, "/callback?code=after-flood");
  // The oldest idle connections were closed by the listener to make room.
  EXPECT_EQ(readToEnd(flood.front()), "");
  for (int fd : flood) ::close(fd);
}

TEST(CallbackListenerClose, ClosingReleasesEveryConnectionAndThePort) {
  // Both are declared outside the block because they are checked after the listener is destroyed.
  std::uint16_t port = 0;
  int pending = -1;
  {
    auto listener = openListener();
    ASSERT_TRUE(listener);
    port = listener->port();
    pending = connectLoopback(port);
    sendBytes(pending, "GET /callback?code=1 HTTP/1.1\r\n");  // not finished
    // The request line is complete but the blank line ending the headers is missing, so the wait
    // expires instead of reporting a callback.
    EXPECT_EQ(listener->wait(Clock::now() + 50ms).kind, WaitResult::Kind::Expired);
  }  // destroyed without an explicit close
  // Nothing at all is sent to the unfinished request: the client sees its connection end without
  // an answer.
  EXPECT_EQ(readToEnd(pending), "");
  ::close(pending);
  EXPECT_EQ(connectLoopback(port), -1);
}

// ---- whose program sent the request --------------------------------------------------------

std::string callbackWithState(const std::string& state) { return getRequest("/callback?code=FORGED&state=" + state); }

// Another account's program reaches the loopback as easily as the browser: its requests are
// refused on their own connection, on either loopback, and the wait goes on for the user's own.
TEST(CallbackListenerOwners, AnotherAccountsProgramIsRefusedAndTheWaitGoesOn) {
  for (int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family == AF_INET ? "127.0.0.1" : "[::1]");
    auto listener = openListener();
    ASSERT_TRUE(listener);
    auto waiting = waitInBackground(*listener, 20s);
    const std::uint16_t port = listener->port();
    const std::string forged = callbackWithState("the-right-one");
    for (const std::string& request : {forged, getRequest("/favicon.ico")}) {
      auto answer = parseRawResponse(test::asNobody([&] { return rawExchange(port, request, family); }));
      EXPECT_EQ(answer.statusLine, "HTTP/1.1 400 Bad Request");
      EXPECT_EQ(answer.headers["content-type"], "text/plain; charset=utf-8");
      EXPECT_EQ(answer.body, kForeignCallbackText);
      EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout) << "another account ended the wait";
    }
    expectCallbackEndsTheWait(*listener, waiting, "/callback?code=REAL", family);
  }
}

// The lookup is asked about both ends of the connection as the kernel sees them; an owner that
// cannot be told is no owner.
TEST(CallbackListenerOwners, APeerWhoseOwnerCannotBeToldIsRefused) {
  platform::FixedSocketOwners owners(false);
  auto listener = openListener({}, owners);
  ASSERT_TRUE(listener);
  auto waiting = waitInBackground(*listener, 20s);
  for (int family : {AF_INET, AF_INET6}) {
    int fd = connectLoopback(listener->port(), family);
    ASSERT_GE(fd, 0);
    sockaddr_storage self{};
    socklen_t length = sizeof self;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &length);
    ASSERT_TRUE(sendBytes(fd, getRequest("/callback?code=x")));
    EXPECT_EQ(parseRawResponse(readToEnd(fd)).status, 400);
    ::close(fd);
    ASSERT_FALSE(owners.asked().empty());
    const platform::TcpConnection asked = owners.asked().back();
    platform::TcpEndpoint loopback;
    if (family == AF_INET) {
      loopback.address[10] = loopback.address[11] = 0xff;
      loopback.address[12] = 127;
      loopback.address[15] = 1;
    } else {
      loopback.address[15] = 1;
    }
    loopback.port = listener->port();
    EXPECT_EQ(asked.local, loopback);
    platform::TcpEndpoint peer = loopback;
    peer.port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in&>(self).sin_port
                                        : reinterpret_cast<sockaddr_in6&>(self).sin6_port);
    EXPECT_EQ(asked.peer, peer);
  }
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  owners.answer(true);
  std::thread([port = listener->port()] { rawExchange(port, getRequest("/callback")); }).detach();
  EXPECT_EQ(settle(waiting).kind, WaitResult::Kind::Callback);
  listener->answer(200, "text/plain", "x");
}

// ---- the one-time address -------------------------------------------------------------------

TEST(CallbackListenerRedirect, RedirectsTheUsersOwnProgramOnceAndNeverAnotherAccounts) {
  auto listener = openListener();
  ASSERT_TRUE(listener);
  const std::string location = "https://app.vorena.test/oauth/connect?state=S&code_challenge=C";
  listener->redirectOnce("/one-time", location);
  auto waiting = waitInBackground(*listener, 20s);
  const std::uint16_t port = listener->port();

  // Another account first: refused, and the address stays for the user.
  auto foreign = parseRawResponse(test::asNobody([port] { return rawExchange(port, getRequest("/one-time")); }));
  EXPECT_EQ(foreign.status, 400);
  EXPECT_EQ(foreign.headers.count("location"), 0u);
  EXPECT_EQ(foreign.body.find("oauth"), std::string::npos);

  // Neither a longer nor a shorter path.
  for (std::string other : {"/one-time/", "/one-time?x", "/one-tim", "/"})
    EXPECT_EQ(parseRawResponse(rawExchange(port, getRequest(other))).status, 404) << other;

  auto first = parseRawResponse(rawExchange(port, getRequest("/one-time"), AF_INET6));
  EXPECT_EQ(first.statusLine, "HTTP/1.1 302 Found");
  EXPECT_EQ(first.headers["location"], location);
  EXPECT_EQ(first.headers["cache-control"], "no-store");
  EXPECT_EQ(first.headers["content-length"], "0");
  EXPECT_EQ(first.body, "");

  auto second = parseRawResponse(rawExchange(port, getRequest("/one-time")));
  EXPECT_EQ(second.status, 404);
  EXPECT_EQ(second.headers.count("location"), 0u);
  EXPECT_EQ(waiting.wait_for(20ms), std::future_status::timeout) << "a redirect ended the wait";

  std::thread([port] { rawExchange(port, getRequest("/callback")); }).detach();
  EXPECT_EQ(settle(waiting).kind, WaitResult::Kind::Callback);
  listener->answer(200, "text/plain", "x");
}

}  // namespace
