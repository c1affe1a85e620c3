/*
 * Checks how calls posted by the page are opened, routed and answered, and above all on which
 * thread each step runs. The fixture wires a real Router and Endpoint to worker pools, one of them
 * a single thread playing the main loop. A test signs a message with the key read out of the
 * endpoint's script, posts it with send, and gets back a future holding the reply and the thread
 * it came on. The echo handler records its value and thread in seen, which the tests compare with
 * their own thread and the main one.
 */
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <chrono>
#include <future>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "bridge/endpoint.hpp"

using namespace vorena;
using namespace vorena::bridge;

namespace {

struct Answer {
  Json reply;
  std::thread::id thread;
};

// The order of the members matters: the router refers to the pools, the endpoint to the router and
// the log, and the log's sink to logText, so each is declared after what it uses.
struct EndpointFixture : ::testing::Test {
  WorkerPool blocking{2};
  WorkerPool runtime{1};
  // One worker only, so jobs run one at a time on one thread, as on a window's main loop.
  WorkerPool mainThread{1};
  // A thread can only report its own id, so a job is posted to fetch it and the initialiser blocks
  // until the job has run.
  std::thread::id mainThreadId = [this] {
    std::promise<std::thread::id> p;
    mainThread.post([&p] { p.set_value(std::this_thread::get_id()); });
    return p.get_future().get();
  }();
  Router::MainPoster toMain = [this](std::function<void()> job) { mainThread.post(std::move(job)); };
  Router router{blocking, runtime, toMain};
  std::ostringstream logText;
  std::shared_ptr<spdlog::logger> log =
      std::make_shared<spdlog::logger>("endpoint", std::make_shared<spdlog::sinks::ostream_sink_mt>(logText));
  Endpoint endpoint{router, toMain, log};

  std::mutex seenMutex;
  std::vector<std::pair<std::string, std::thread::id>> seen;  // what ran where, in order

  void SetUp() override {
    // An Inline command runs on whichever thread routes the call, so the thread it records tells
    // where the endpoint opened the message.
    router.add({.name = "echo", .args = {{"value", ArgKind::Integer, 0, 1000}}, .worker = Worker::Inline,
                .handler = [this](const Json& args) -> Outcome {
                  // The handler may run on the test thread or on the intake thread, so seen is
                  // guarded.
                  std::lock_guard lock(seenMutex);
                  seen.emplace_back(args["value"].dump(), std::this_thread::get_id());
                  return args["value"];
                }});
    router.add({.name = "storage", .worker = Worker::Blocking,
                .handler = [](const Json&) -> Outcome { return Error{ErrorCode::StorageFull, "Le disque est plein"}; }});
  }

  // Takes the key from the script, as the page would. The script is kept in a named local because
  // the match holds iterators into it; returning m[1] as a string copies the digits out before it
  // goes away.
  std::string key() const {
    std::smatch m;
    const std::string script = endpoint.script();
    EXPECT_TRUE(std::regex_search(script, m, std::regex(R"re(key: "([0-9a-f]{64})")re")));
    return m[1];
  }

  std::string signedCall(const std::string& cmd, Json args) const {
    return Json{{"key", key()}, {"cmd", cmd}, {"args", std::move(args)}}.dump();
  }

  // Posts on the test thread, as a window posts on its main loop, and waits for the answer.
  std::future<Answer> send(std::string message, bool fromOwnPage = true) {
    // std::function needs a copyable callable and a promise can only be moved, so it is shared.
    // This also keeps it alive until the answer comes, after send has returned.
    auto promise = std::make_shared<std::promise<Answer>>();
    endpoint.receive(std::move(message), fromOwnPage, [promise](std::string text) {
      promise->set_value({Json::parse(text), std::this_thread::get_id()});
    });
    return promise->get_future();
  }

  static Answer await(std::future<Answer> answer) {
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return answer.get();
  }
};

TEST_F(EndpointFixture, ASmallCallIsRoutedWhereItArrivesAndAnsweredOnTheMainThread) {
  Answer a = await(send(signedCall("echo", {{"value", 7}})));
  EXPECT_EQ(a.reply, Json({{"ok", 7}}));
  EXPECT_EQ(a.thread, mainThreadId);
  ASSERT_EQ(seen.size(), 1u);
  // Seven is far below the intake threshold, so the message was opened and the handler run on the
  // posting thread, before receive returned.
  EXPECT_EQ(seen[0].second, std::this_thread::get_id());
}

TEST_F(EndpointFixture, FailuresCarryTheirCodeAndText) {
  struct Case {
    const char* name;
    std::string message;
    bool fromOwnPage;
    const char* code;
    std::string text;
  };
  // The first four cases fail for different reasons yet expect the same code and text, so the page
  // cannot tell which check stopped it. The later ones carry a valid key and get a specific error.
  for (const auto& c : {
           Case{"unsigned", R"({"cmd":"echo","args":{"value":1}})", true, "forbidden", kCallRefused},
           Case{"wrong key", Json{{"key", std::string(64, '0')}, {"cmd", "echo"}}.dump(), true, "forbidden", kCallRefused},
           Case{"not the application's page", signedCall("echo", {{"value", 1}}), false, "forbidden", kCallRefused},
           Case{"not JSON", "{", true, "forbidden", kCallRefused},
           Case{"without a command", Json{{"key", key()}}.dump(), true, "invalid_argument", kCallWithoutCommand},
           Case{"unknown command", signedCall("nope", Json::object()), true, "not_found", "Command nope not found"},
           Case{"command's own failure", signedCall("storage", Json::object()), true, "storage_full", "Le disque est plein"},
       }) {
    Answer a = await(send(c.message, c.fromOwnPage));
    EXPECT_EQ(a.reply, Json({{"err", {{"code", c.code}, {"message", c.text}}}})) << c.name;
    EXPECT_EQ(a.thread, mainThreadId) << c.name;
  }
  // Only echo records into seen, so an empty list means no refused echo call reached its handler.
  EXPECT_TRUE(seen.empty());
  log->flush();
  EXPECT_NE(logText.str().find("bridge: appel refusé"), std::string::npos) << logText.str();
}

// A page of statements is megabytes: opened off the thread that received it, in the order posted.
TEST_F(EndpointFixture, LargeCallsAreOpenedOnTheIntakeThreadInTheOrderPosted) {
  // The padding alone is as long as the threshold, so with the key and command around it the
  // message is above it.
  const std::string padding(Endpoint::kIntakeThreshold, 'x');
  std::vector<std::future<Answer>> answers;
  for (int i = 0; i < 5; ++i) answers.push_back(send(signedCall("echo", {{"value", i}, {"padding", padding}})));
  // A small call skips the intake thread and may overtake the large ones posted before it. Its
  // place in the order is therefore not checked, only its reply and thread.
  answers.push_back(send(signedCall("echo", {{"value", 100}})));
  for (int i = 0; i < 5; ++i) {
    Answer a = await(std::move(answers[i]));
    EXPECT_EQ(a.reply, Json({{"ok", i}}));
    EXPECT_EQ(a.thread, mainThreadId);
  }
  EXPECT_EQ(await(std::move(answers[5])).reply, Json({{"ok", 100}}));

  std::lock_guard lock(seenMutex);
  std::vector<std::string> largeOrder;
  for (const auto& [value, thread] : seen) {
    if (value == "100") {
      EXPECT_EQ(thread, std::this_thread::get_id());
      continue;
    }
    EXPECT_NE(thread, std::this_thread::get_id()) << value;
    EXPECT_NE(thread, mainThreadId) << value;
    largeOrder.push_back(value);
  }
  // The handler ran on the intake thread, so the order it recorded is the order in which the large
  // messages were opened.
  EXPECT_EQ(largeOrder, (std::vector<std::string>{"0", "1", "2", "3", "4"}));
}

}  // namespace
