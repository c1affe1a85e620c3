/*
 * Runs commands through a router from the test thread and checks the outcome that reaches the
 * reply callback. The router takes two worker pools directly and reaches a third, the main-thread
 * pool, only through a lambda that posts to it. Tests register commands first, then call them by
 * name through a helper that turns the callback into a blocking wait. Refusals are checked by
 * error text, mostly with the code as well. Where a handler must not run, a counter has to stay at
 * zero.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "bridge/router.hpp"

using namespace vorena;
using namespace vorena::bridge;

namespace {

// Members initialise in declaration order: mainThread must exist before mainThreadId posts to it,
// and the pools before the router built on them. Destruction runs in reverse, so the router goes
// before its pools.
struct Fixture : ::testing::Test {
  WorkerPool blocking{4};
  WorkerPool runtime{2};
  WorkerPool mainThread{1};
  // A later test compares the thread of a main-thread command with this id, so the pool must keep
  // running its jobs on the same thread.
  std::thread::id mainThreadId = [this] {
    std::promise<std::thread::id> p;
    mainThread.post([&p] { p.set_value(std::this_thread::get_id()); });
    return p.get_future().get();
  }();
  Router router{blocking, runtime, [this](std::function<void()> job) { mainThread.post(std::move(job)); }};

  // The callback holds a reference to the local promise, so this must not return before the reply.
  // get() ensures that even after the 10-second expectation has failed, since EXPECT only records
  // the failure.
  Outcome callAndWait(const std::string& name, const Json& args) {
    std::promise<Outcome> p;
    router.call(name, args, [&p](Outcome o) { p.set_value(std::move(o)); });
    auto f = p.get_future();
    EXPECT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return f.get();
  }
};

TEST_F(Fixture, UnknownNameIsRejectedAndRunsNothing) {
  std::atomic<int> runs{0};
  router.add({.name = "known", .handler = [&](const Json&) -> Outcome { ++runs; return Json(1); }});
  auto o = callAndWait("nope", Json::object());
  ASSERT_FALSE(o.ok());
  EXPECT_EQ(o.error(), "Command nope not found");
  EXPECT_EQ(o.code(), ErrorCode::NotFound);
  EXPECT_EQ(runs.load(), 0);
}

// A name without its body, or a name taken twice, would ship a command that answers wrongly.
TEST_F(Fixture, RegistrationRefusesMissingBodiesAndSecondNames) {
  // With no worker named, a plain handler is required. Worker::Async needs asyncHandler instead,
  // so the plain handler in the second case does not count as a body.
  EXPECT_THROW(router.add({.name = "blocking_without_body"}), std::logic_error);
  EXPECT_THROW(router.add({.name = "async_with_sync_body", .worker = Worker::Async,
                           .handler = [](const Json&) -> Outcome { return Json(1); }}),
               std::logic_error);
  EXPECT_FALSE(router.has("blocking_without_body"));
  EXPECT_FALSE(router.has("async_with_sync_body"));

  router.add({.name = "once", .handler = [](const Json&) -> Outcome { return Json("first"); }});
  // The throw must leave the first registration in place: the call still answers "first" and the
  // name is listed once.
  EXPECT_THROW(router.add({.name = "once", .handler = [](const Json&) -> Outcome { return Json("second"); }}),
               std::logic_error);
  EXPECT_EQ(callAndWait("once", Json::object()).value(), "first");
  EXPECT_EQ(router.commandNames(), std::vector<std::string>{"once"});
}

TEST_F(Fixture, HostOnlyOperationIsRefusedToCallers) {
  std::atomic<int> runs{0};
  router.add({.name = "os.hostname", .handler = [&](const Json&) -> Outcome { ++runs; return Json("h"); },
              .access = Access::HostOnly});
  // This command keeps the default access and is answered, so the refusal above comes from
  // HostOnly and not from the dotted name.
  router.add({.name = "os.arch", .handler = [&](const Json&) -> Outcome { return Json("x86_64"); }});
  auto refused = callAndWait("os.hostname", Json::object());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Command os.hostname not allowed by ACL");
  EXPECT_EQ(refused.code(), ErrorCode::Forbidden);
  EXPECT_EQ(runs.load(), 0);
  auto allowed = callAndWait("os.arch", Json::object());
  ASSERT_TRUE(allowed.ok());
  EXPECT_EQ(allowed.value(), "x86_64");
}

TEST_F(Fixture, ArgumentErrorsStopTheCommandBeforeItRuns) {
  std::atomic<int> runs{0};
  router.add({.name = "escpos_print_tcp",
              .args = {{"host", ArgKind::Text}, {"port", ArgKind::Port}, {"data", ArgKind::ByteString}},
              .handler = [&](const Json&) -> Outcome { ++runs; return Json(nullptr); }});
  // Port 70000 is above the maximum of 65535, while host and data are acceptable. Only the start
  // of the message is compared, because rfind with position 0 can match nowhere else.
  auto o = callAndWait("escpos_print_tcp", Json::parse(R"({"host":"127.0.0.1","port":70000,"data":[1]})"));
  ASSERT_FALSE(o.ok());
  EXPECT_EQ(o.error().rfind("invalid args `port` for command `escpos_print_tcp`: ", 0), 0u) << o.error();
  EXPECT_EQ(runs.load(), 0);
}

TEST_F(Fixture, DyingWorkerYieldsPrefixSpaceAndCause) {
  // The prefix has no trailing space; the router puts one between it and the exception's text. The
  // exception becomes an Interrupted outcome instead of leaving the worker.
  router.add({.name = "auth_login",
              .failurePrefix = "Tâche de connexion interrompue:",
              .handler = [](const Json&) -> Outcome { throw std::runtime_error("boom"); }});
  auto o = callAndWait("auth_login", Json::object());
  ASSERT_FALSE(o.ok());
  EXPECT_EQ(o.error(), "Tâche de connexion interrompue: boom");
  EXPECT_EQ(o.code(), ErrorCode::Interrupted);
}

TEST_F(Fixture, CommandErrorsReachTheCallerUnchanged) {
  // A returned error keeps its own text and code, unlike a thrown exception, which the router
  // words itself.
  router.add({.name = "c", .handler = [](const Json&) -> Outcome {
                return Error{ErrorCode::Unavailable, "Imprimante injoignable: refus"};
              }});
  auto o = callAndWait("c", Json::object());
  ASSERT_FALSE(o.ok());
  EXPECT_EQ(o.error(), "Imprimante injoignable: refus");
  EXPECT_EQ(o.code(), ErrorCode::Unavailable);
}

TEST_F(Fixture, SlowBlockingCommandDoesNotHoldUpOtherCalls) {
  std::promise<void> release;
  auto released = release.get_future().share();
  router.add({.name = "slow", .handler = [released](const Json&) -> Outcome {
                released.wait();
                return Json("slow done");
              }});
  router.add({.name = "fast", .handler = [](const Json&) -> Outcome { return Json("fast done"); }});

  std::promise<Outcome> slowAnswer;
  // Called directly, since callAndWait would block on a reply that only comes after release is
  // set.
  router.call("slow", Json::object(), [&](Outcome o) { slowAnswer.set_value(std::move(o)); });
  // The fast call is answered while the slow one is still blocked.
  auto fast = callAndWait("fast", Json::object());
  ASSERT_TRUE(fast.ok());
  EXPECT_EQ(fast.value(), "fast done");
  auto slowFuture = slowAnswer.get_future();
  // A zero wait only polls, so timeout proves the slow command has not answered yet. The release
  // must stay below this check.
  EXPECT_EQ(slowFuture.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  release.set_value();
  EXPECT_EQ(slowFuture.get().value(), "slow done");
}

TEST_F(Fixture, WorkRunsOffTheCallingThreadAndWindowWorkOnTheMainThread) {
  std::promise<std::thread::id> blockingRan, mainRan;
  router.add({.name = "b", .handler = [&](const Json&) -> Outcome {
                blockingRan.set_value(std::this_thread::get_id());
                return Json(nullptr);
              }});
  router.add({.name = "w", .worker = Worker::MainThread, .handler = [&](const Json&) -> Outcome {
                mainRan.set_value(std::this_thread::get_id());
                return Json(nullptr);
              }});
  // Each wait ends after the handler has set its promise, so reading the thread ids below does not
  // block.
  callAndWait("b", Json::object());
  callAndWait("w", Json::object());
  auto b = blockingRan.get_future().get();
  EXPECT_NE(b, std::this_thread::get_id());
  EXPECT_NE(b, mainThreadId);
  EXPECT_EQ(mainRan.get_future().get(), mainThreadId);
}

TEST_F(Fixture, AsyncCommandAnswersThroughItsReply) {
  // The handler returns without a result, and the answer comes from another thread. The reply is
  // captured by copy because the handler's parameter may be gone by then.
  router.add({.name = "bluetooth_list_printers", .worker = Worker::Async,
              .asyncHandler = [](const Json&, Reply reply) {
                std::thread([reply] { reply(Json::array({{{"id", "AA"}, {"name", "P"}}})); }).detach();
              }});
  auto o = callAndWait("bluetooth_list_printers", Json::object());
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(o.value()[0]["id"], "AA");
}

}  // namespace
