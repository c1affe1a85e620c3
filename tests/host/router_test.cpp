#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "bridge/router.hpp"

using namespace vorena;
using namespace vorena::bridge;

namespace {

struct Fixture : ::testing::Test {
  WorkerPool blocking{4};
  WorkerPool runtime{2};
  WorkerPool mainThread{1};
  std::thread::id mainThreadId = [this] {
    std::promise<std::thread::id> p;
    mainThread.post([&p] { p.set_value(std::this_thread::get_id()); });
    return p.get_future().get();
  }();
  Router router{blocking, runtime, [this](std::function<void()> job) { mainThread.post(std::move(job)); }};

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
  router.add({.name = "known", .handler = [&](const Json&) -> Outcome { ++runs; return Json(1); }, .own = true});
  auto o = callAndWait("nope", Json::object());
  ASSERT_FALSE(o.ok());
  EXPECT_EQ(o.error(), "Command nope not found");
  EXPECT_EQ(runs.load(), 0);
}

TEST_F(Fixture, PluginOperationOutsideTheCapabilityIsRefused) {
  std::atomic<int> runs{0};
  router.add({.name = "os.hostname", .handler = [&](const Json&) -> Outcome { ++runs; return Json("h"); }});
  router.add({.name = "os.arch", .handler = [&](const Json&) -> Outcome { return Json("x86_64"); }});
  router.allow("os.arch");
  auto refused = callAndWait("os.hostname", Json::object());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Command os.hostname not allowed by ACL");
  EXPECT_EQ(runs.load(), 0);
  auto allowed = callAndWait("os.arch", Json::object());
  ASSERT_TRUE(allowed.ok());
  EXPECT_EQ(allowed.value(), "x86_64");
}

TEST_F(Fixture, ArgumentErrorsStopTheCommandBeforeItRuns) {
  std::atomic<int> runs{0};
  router.add({.name = "escpos_print_tcp",
              .args = {{"host", ArgKind::Text}, {"port", ArgKind::Port}, {"data", ArgKind::ByteString}},
              .handler = [&](const Json&) -> Outcome { ++runs; return Json(nullptr); },
              .own = true});
  auto o = callAndWait("escpos_print_tcp", Json::parse(R"({"host":"127.0.0.1","port":70000,"data":[1]})"));
  ASSERT_FALSE(o.ok());
  EXPECT_EQ(o.error().rfind("invalid args `port` for command `escpos_print_tcp`: ", 0), 0u) << o.error();
  EXPECT_EQ(runs.load(), 0);
}

TEST_F(Fixture, DyingWorkerYieldsPrefixSpaceAndCause) {
  router.add({.name = "auth_login",
              .failurePrefix = "Tâche de connexion interrompue:",
              .handler = [](const Json&) -> Outcome { throw std::runtime_error("boom"); },
              .own = true});
  auto o = callAndWait("auth_login", Json::object());
  ASSERT_FALSE(o.ok());
  EXPECT_EQ(o.error(), "Tâche de connexion interrompue: boom");
}

TEST_F(Fixture, CommandErrorsReachTheCallerUnchanged) {
  router.add({.name = "c", .handler = [](const Json&) -> Outcome { return Error{"Imprimante injoignable: refus"}; }, .own = true});
  auto o = callAndWait("c", Json::object());
  ASSERT_FALSE(o.ok());
  EXPECT_EQ(o.error(), "Imprimante injoignable: refus");
}

TEST_F(Fixture, SlowBlockingCommandDoesNotHoldUpOtherCalls) {
  std::promise<void> release;
  auto released = release.get_future().share();
  router.add({.name = "slow", .handler = [released](const Json&) -> Outcome {
                released.wait();
                return Json("slow done");
              }, .own = true});
  router.add({.name = "fast", .handler = [](const Json&) -> Outcome { return Json("fast done"); }, .own = true});

  std::promise<Outcome> slowAnswer;
  router.call("slow", Json::object(), [&](Outcome o) { slowAnswer.set_value(std::move(o)); });
  // The fast call is answered while the slow one is still blocked.
  auto fast = callAndWait("fast", Json::object());
  ASSERT_TRUE(fast.ok());
  EXPECT_EQ(fast.value(), "fast done");
  auto slowFuture = slowAnswer.get_future();
  EXPECT_EQ(slowFuture.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  release.set_value();
  EXPECT_EQ(slowFuture.get().value(), "slow done");
}

TEST_F(Fixture, WorkRunsOffTheCallingThreadAndWindowWorkOnTheMainThread) {
  std::promise<std::thread::id> blockingRan, mainRan;
  router.add({.name = "b", .handler = [&](const Json&) -> Outcome {
                blockingRan.set_value(std::this_thread::get_id());
                return Json(nullptr);
              }, .own = true});
  router.add({.name = "w", .worker = Worker::MainThread, .handler = [&](const Json&) -> Outcome {
                mainRan.set_value(std::this_thread::get_id());
                return Json(nullptr);
              }, .own = true});
  callAndWait("b", Json::object());
  callAndWait("w", Json::object());
  auto b = blockingRan.get_future().get();
  EXPECT_NE(b, std::this_thread::get_id());
  EXPECT_NE(b, mainThreadId);
  EXPECT_EQ(mainRan.get_future().get(), mainThreadId);
}

TEST_F(Fixture, AsyncCommandAnswersThroughItsReply) {
  router.add({.name = "bluetooth_list_printers", .worker = Worker::Async,
              .asyncHandler = [](const Json&, Reply reply) {
                std::thread([reply] { reply(Json::array({{{"id", "AA"}, {"name", "P"}}})); }).detach();
              }, .own = true});
  auto o = callAndWait("bluetooth_list_printers", Json::object());
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(o.value()[0]["id"], "AA");
}

}  // namespace
