// vorena-bridge-server: the host's command router over HTTP on 127.0.0.1, for testing UI
// code in Node against the real commands. Test harness only; never shipped.
//
// Prints one JSON line {"port":N,"token":"..."} on stdout when ready. Each call is
// POST /invoke with "Authorization: Bearer <token>" and body {"cmd":…, "args":…};
// the answer is {"ok":value} or {"err":text}. Exits on "process.exit", or when stdin closes if
// started with --exit-on-stdin-eof.
#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstdio>
#include <future>
#include <iostream>
#include <mutex>
#include <thread>

#include "bridge/router.hpp"
#include "lib/app_config.hpp"
#include "lib/setup.hpp"
#include "platform/browser.hpp"
#include "platform/dirs.hpp"
#include "platform/linux/keychain_libsecret.hpp"
#include "plugins/log/log_plugin.hpp"
#include "plugins/sql/sql_plugin.hpp"

using namespace vorena;

namespace {

// Stands in for the main window: remembers its title and full-screen state.
class HeadlessWindow final : public platform::WindowControl {
 public:
  Status setTitle(const std::string& label, const std::string& title) override {
    if (label != "main") return Error{"Fenêtre introuvable: " + label};
    std::lock_guard lock(mutex_);
    title_ = title;
    return okStatus();
  }
  Result<std::string> title(const std::string& label) const override {
    if (label != "main") return Error{"Fenêtre introuvable: " + label};
    std::lock_guard lock(mutex_);
    return title_;
  }
  // Full screen takes effect at once, as under a window manager that always agrees.
  Status setFullscreen(const std::string& label, bool on) override {
    if (label != "main") return Error{"Fenêtre introuvable: " + label};
    std::lock_guard lock(mutex_);
    fullscreen_ = on;
    return okStatus();
  }
  Result<bool> isFullscreen(const std::string& label) const override {
    if (label != "main") return Error{"Fenêtre introuvable: " + label};
    std::lock_guard lock(mutex_);
    return fullscreen_;
  }

 private:
  mutable std::mutex mutex_;
  std::string title_ = "Vorena Desktop";
  bool fullscreen_ = false;
};

class ServerProcess final : public platform::ProcessControl {
 public:
  explicit ServerProcess(httplib::Server& server) : server_(server) {}
  void exit(int) override { server_.stop(); }
  void restart() override { server_.stop(); }

 private:
  httplib::Server& server_;
};

std::string randomToken() {
  unsigned char bytes[24];
  RAND_bytes(bytes, sizeof bytes);
  std::string out;
  static const char* hex = "0123456789abcdef";
  for (unsigned char b : bytes) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  bool watchStdin = argc > 1 && std::string(argv[1]) == "--exit-on-stdin-eof";
  const AppConfig& config = appConfig();
  auto dirs = platform::appDirs(config.identifier);
  auto log = plugins::openHostLog(dirs.logs, /*toStdout=*/false);

  httplib::Server server;
  // Small answers on kept-alive connections would otherwise wait for delayed ACKs (~40 ms each).
  server.set_tcp_nodelay(true);
  HeadlessWindow window;
  ServerProcess process(server);
  bridge::WorkerPool blocking(16), runtime(2), mainThread(1);
  bridge::Router router(blocking, runtime, [&mainThread](std::function<void()> job) {
    mainThread.post(std::move(job));
  });
  plugins::SqlPlugin sql(dirs.config, {{plugins::kDatabaseAddress, plugins::sql::vorenaMigrations()}});
  // Each test file works in a database of its own, with the application's schema.
  sql.migrateEveryAddress(plugins::sql::vorenaMigrations());
  platform::SecretServiceKeychain keychain;
  platform::SystemBrowserOpener browser;
  HostServices services{window, process, log, platform::readOsInfo(), sql, {keychain, browser}};
  registerPlugins(router, config, services);
  if (Status s = runSetupHook(router, config); !s) {
    std::fprintf(stderr, "Failed to setup app: %s\n", s.error().c_str());
    return 1;
  }

  const std::string token = randomToken();
  server.Post("/invoke", [&](const httplib::Request& req, httplib::Response& res) {
    std::string expected = "Bearer " + token;
    const std::string& given = req.get_header_value("Authorization");
    if (given.size() != expected.size() || CRYPTO_memcmp(given.data(), expected.data(), given.size()) != 0) {
      res.status = 401;
      res.set_content(R"({"err":"jeton invalide"})", "application/json");
      return;
    }
    auto call = bridge::Json::parse(req.body, nullptr, false);
    if (!call.is_object() || !call["cmd"].is_string()) {
      res.status = 400;
      res.set_content(R"({"err":"appel invalide"})", "application/json");
      return;
    }
    std::promise<bridge::Outcome> done;
    auto answer = done.get_future();
    router.call(call["cmd"].get<std::string>(), call.value("args", bridge::Json::object()),
                [&done](bridge::Outcome o) { done.set_value(std::move(o)); });
    bridge::Outcome outcome = answer.get();
    bridge::Json body = outcome.ok() ? bridge::Json{{"ok", outcome.value()}} : bridge::Json{{"err", outcome.error()}};
    res.set_content(body.dump(-1, ' ', false, bridge::Json::error_handler_t::replace), "application/json");
  });

  int port = server.bind_to_any_port("127.0.0.1");
  if (port < 0) {
    std::fprintf(stderr, "bridge-server: cannot listen on 127.0.0.1\n");
    return 1;
  }
  if (watchStdin) {
    std::thread([&server] {
      std::string line;
      while (std::getline(std::cin, line)) {}
      server.stop();
    }).detach();
  }
  std::cout << bridge::Json{{"port", port}, {"token", token}}.dump() << std::endl;
  server.listen_after_bind();
  log->flush();
  std::_Exit(0);
}
