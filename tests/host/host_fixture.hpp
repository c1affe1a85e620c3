#pragma once
// A router registered exactly like the application's, with fake window and process.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <functional>
#include <mutex>
#include <random>
#include <vector>

#include "bridge/router.hpp"
#include "lib/app_config.hpp"
#include "lib/setup.hpp"
#include "platform/browser.hpp"
#include "platform/memory_keychain.hpp"
#include "plugins/log/log_plugin.hpp"

namespace vorena::test {

class FakeWindow final : public platform::WindowControl {
 public:
  Status setTitle(const std::string& label, const std::string& t) override {
    if (label != "main") return Error{"Fenêtre introuvable: " + label};
    title_ = t;
    return okStatus();
  }
  Result<std::string> title(const std::string& label) const override {
    if (label != "main") return Error{"Fenêtre introuvable: " + label};
    return title_;
  }
  Status setFullscreen(const std::string& label, bool on) override {
    if (label != "main") return Error{"Fenêtre introuvable: " + label};
    fullscreen_ = on;
    return okStatus();
  }
  Result<bool> isFullscreen(const std::string& label) const override {
    if (label != "main") return Error{"Fenêtre introuvable: " + label};
    return fullscreen_;
  }
  std::string title_ = "Vorena Desktop";
  bool fullscreen_ = false;
};

// Stands in for the system's browser: remembers each address and, when told to, acts on it
// (tests make it load the address); without an action it refuses, so no sign-in waits.
class FakeBrowser final : public platform::BrowserOpener {
 public:
  Status open(const std::string& url) override {
    std::function<Status(const std::string&)> action;
    {
      std::lock_guard lock(mutex_);
      opened_.push_back(url);
      action = onOpen;
    }
    return action ? action(url) : Status(Error{"aucun navigateur dans les tests"});
  }
  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  std::function<Status(const std::string&)> onOpen;  // set before the call

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
};

class FakeProcess final : public platform::ProcessControl {
 public:
  void exit(int code) override { exitCode = code; }
  void restart() override { ++restarts; }
  int exitCode = -1;
  int restarts = 0;
};

inline std::filesystem::path freshTempDir(const std::string& tag) {
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() / ("vorena-" + tag + "-" + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  return dir;
}

struct HostFixture : ::testing::Test {
  std::filesystem::path logDir = freshTempDir("logs");
  std::shared_ptr<spdlog::logger> log = plugins::openHostLog(logDir, false);
  bridge::WorkerPool blocking{4}, runtime{2}, mainThread{1};
  bridge::Router router{blocking, runtime, [this](std::function<void()> j) { mainThread.post(std::move(j)); }};
  FakeWindow window;
  FakeProcess process;
  std::filesystem::path configDir = freshTempDir("config");
  plugins::SqlPlugin sql{configDir, {{plugins::kDatabaseAddress, plugins::sql::vorenaMigrations()}}};
  platform::MemoryKeychain keychain;
  FakeBrowser browser;
  HostServices services{window, process, log, platform::OsInfo{"linux", "x86_64", "unix", "12", "Linux", "", "fr-FR", "till-1"}, sql, {keychain, browser}};

  void SetUp() override { registerPlugins(router, appConfig(), services); }
  void TearDown() override {
    std::filesystem::remove_all(logDir);
    std::filesystem::remove_all(configDir);
  }

  bridge::Outcome call(const std::string& name, const bridge::Json& args = bridge::Json::object()) {
    std::promise<bridge::Outcome> p;
    router.call(name, args, [&p](bridge::Outcome o) { p.set_value(std::move(o)); });
    auto f = p.get_future();
    if (f.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
      return Error{"no answer within 10 s"};
    return f.get();
  }
};

}  // namespace vorena::test
