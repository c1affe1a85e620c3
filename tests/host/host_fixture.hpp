#pragma once
// A router registered exactly like the application's, with in-memory window, process, keychain,
// browser, print queues, Bluetooth and save dialog.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "bridge/router.hpp"
#include "app/app_config.hpp"
#include "app/host_commands.hpp"
#include "platform/fixed_save_dialog.hpp"
#include "platform/fixed_socket_owners.hpp"
#include "platform/memory_ble_central.hpp"
#include "platform/memory_keychain.hpp"
#include "platform/memory_print_queue.hpp"
#include "platform/memory_window.hpp"
#include "platform/recording_browser.hpp"
#include "media/media_commands.hpp"
#include "plugins/log/log_plugin.hpp"

namespace vorena::test {

// A shell command line's exit status (as pclose gives it) and its output and errors together;
// for the harnesses that start a private service from tests/support.
struct ShellOutput {
  int status;
  std::string out;
};

inline ShellOutput runShell(const std::string& command) {
  ShellOutput r{-1, {}};
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return r;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) r.out.append(buf, n);
  r.status = ::pclose(pipe);
  return r;
}

using FakeBrowser = platform::RecordingBrowser;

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
  platform::MemoryWindow window;
  FakeProcess process;
  std::filesystem::path configDir = freshTempDir("config");
  plugins::SqlPlugin sql{configDir, {{plugins::kDatabaseAddress, plugins::sql::vorenaMigrations()}}};
  platform::MemoryKeychain keychain;
  FakeBrowser browser;
  platform::FixedSocketOwners socketOwners;  // every peer is the user's
  // Never the machine's own print system: a command test must not reach a real printer.
  platform::MemoryPrintQueue printQueue;
  // Never the machine's Bluetooth either.
  platform::MemoryBleCentral bluetooth;
  platform::FixedSaveDialog saveDialog;  // cancels until told a path
  HostServices services{window, process, log, platform::OsInfo{"linux", "x86_64", "unix", "12", "Linux", "", "fr-FR", "till-1"}, sql, keychain, browser, socketOwners, printQueue, media::fixedDataDir(configDir / "data"), bluetooth, saveDialog};

  void SetUp() override { registerHostCommands(router, appConfig(), services); }
  void TearDown() override {
    std::filesystem::remove_all(logDir);
    std::filesystem::remove_all(configDir);
  }

  bridge::Outcome call(const std::string& name, const bridge::Json& args = bridge::Json::object()) {
    std::promise<bridge::Outcome> p;
    router.call(name, args, [&p](bridge::Outcome o) { p.set_value(std::move(o)); });
    auto f = p.get_future();
    if (f.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
      return Error{ErrorCode::Timeout, "no answer within 10 s"};
    return f.get();
  }
};

}  // namespace vorena::test
