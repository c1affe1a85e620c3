// vorena-bridge-server: the host's command router over HTTP on 127.0.0.1, for testing UI
// code in Node against the real commands. Test harness only; never shipped.
//
// Prints one JSON line {"port":N,"token":"..."} on stdout when ready. Each call is
// POST /invoke with "Authorization: Bearer <token>" and body {"cmd":…, "args":…};
// the answer is {"ok":value} or {"err":{"code","message"}}. Exits on "process.exit", or when stdin closes if
// started with --exit-on-stdin-eof.
//
// Crash points for tests, never in the application: with VORENA_BRIDGE_KILL_MATCH set, the
// first call whose body contains that text kills the process with SIGKILL, at the moment
// VORENA_BRIDGE_KILL_WHEN names: "before" it runs, "after" it ran (its answer unsent), or, for
// "sql.execute_batch", "during" its transaction (half of its statements written, no commit).
//
// Storage faults for tests: POST /fault/disk {"full": bool} (same token) makes every write to a
// database file fail as on a full disk, or work again; it answers {"full": bool}. And
//   vorena-bridge-server --hold-write-lock <database file> <milliseconds>
// holds that database's write lock as another program would: prints {"locked":true} once it
// holds it, keeps it that long, rolls back and exits 0.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "faulty_vfs.hpp"
#include "app/app_config.hpp"
#include "app/host_commands.hpp"
#include "bridge/envelope.hpp"
#include "bridge/router.hpp"
#include "media/media_commands.hpp"
#include "platform/dirs.hpp"
#include "platform/fixed_save_dialog.hpp"
#include "platform/memory_window.hpp"
#include "platform/private_files.hpp"
#include "platform/services.hpp"
#include "plugins/log/log_plugin.hpp"
#include "plugins/sql/sql_plugin.hpp"
#include "plugins/sql/sqlite_connection.hpp"

using namespace vorena;

namespace {

struct CrashPoint {
  std::string match;
  std::string when;  // "before", "during", "after"
  std::atomic<bool> armed{false};

  static CrashPoint& fromEnvironment() {
    static CrashPoint point;
    static std::once_flag once;
    std::call_once(once, [] {
      const char* match = std::getenv("VORENA_BRIDGE_KILL_MATCH");
      const char* when = std::getenv("VORENA_BRIDGE_KILL_WHEN");
      if (!match || !*match) return;
      point.match = match;
      point.when = when && *when ? when : "before";
      point.armed = true;
    });
    return point;
  }

  // True once, for the first call whose body holds the text.
  bool hits(const std::string& body) {
    if (!armed || body.find(match) == std::string::npos) return false;
    bool expected = true;
    return armed.compare_exchange_strong(expected, false);
  }
};

[[noreturn]] void die() {
  std::fflush(nullptr);
  std::raise(SIGKILL);
  std::abort();
}

// Writes the first half of a batch inside a transaction of its own connection and dies before
// the commit, as a power cut would.
[[noreturn]] void dieDuringBatch(plugins::SqlPlugin& sql, const bridge::Json& args) {
  auto file = sql.fileOf(args.value("db", ""));
  if (file) {
    if (auto opened = plugins::sql::Connection::open(file.value())) {
      auto& connection = *opened.value();
      const auto queries = args.value("queries", bridge::Json::array());
      const auto statements = args.value("statements", bridge::Json::array());
      connection.exec("BEGIN IMMEDIATE");
      for (std::size_t i = 0; i < statements.size() / 2 + 1 && i < statements.size(); ++i) {
        const auto& statement = statements[i];
        connection.execute(queries[statement[0].get<std::size_t>()].get<std::string>(), statement[1]);
      }
      die();  // with the connection still open: closing it would roll the transaction back first
    }
  }
  die();
}

int holdWriteLock(int argc, char** argv) {
  char* end = nullptr;
  const long ms = argc == 4 ? std::strtol(argv[3], &end, 10) : -1;
  if (ms < 0 || *argv[3] == '\0' || *end != '\0') {
    std::fprintf(stderr, "bridge-server: --hold-write-lock <database file> <milliseconds>\n");
    return 2;
  }
  const char* file = argv[2];
  auto opened = plugins::sql::Connection::open(file);
  if (!opened) {
    std::fprintf(stderr, "bridge-server: %s\n", opened.error().c_str());
    return 1;
  }
  plugins::sql::Connection& connection = *opened.value();
  if (Status s = connection.exec("BEGIN IMMEDIATE"); !s) {
    std::fprintf(stderr, "bridge-server: %s\n", s.error().c_str());
    return 1;
  }
  std::cout << bridge::Json{{"locked", true}}.dump() << std::endl;
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  connection.exec("ROLLBACK");
  return 0;
}

class ServerProcess final : public platform::ProcessControl {
 public:
  explicit ServerProcess(httplib::Server& server) : server_(server) {}
  void exit(int) override { server_.stop(); }
  void restart() override { server_.stop(); }

 private:
  httplib::Server& server_;
};

}  // namespace

int main(int argc, char** argv) {
  // Its folders are kept as the application keeps its own.
  platform::restrictNewFiles();
  if (argc > 1 && std::string(argv[1]) == "--hold-write-lock") return holdWriteLock(argc, argv);
  bool watchStdin = argc > 1 && std::string(argv[1]) == "--exit-on-stdin-eof";
  // Before the first connection: every database of the server goes through it.
  if (!test::installFaultyVfs()) {
    std::fprintf(stderr, "bridge-server: cannot install the fault-injecting SQLite VFS\n");
    return 1;
  }
  const AppConfig& config = appConfig();
  auto dirs = platform::appDirs(config.identifier);
  platform::makeAppDirsPrivate(dirs);
  auto log = plugins::openHostLog(dirs.logs, /*toStdout=*/false);

  httplib::Server server;
  // Small answers on kept-alive connections would otherwise wait for delayed ACKs (~40 ms each).
  server.set_tcp_nodelay(true);
  // Each kept-alive connection holds a worker: the default eight would make a UI's ninth
  // concurrent call wait seconds for an idle one to time out, which the webview never does.
  server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  // Its listen backlog is small: connections closed every few calls and opened again in bursts
  // would see their handshakes dropped and retried a second later.
  server.set_keep_alive_max_count(100000);
  platform::MemoryWindow window;
  ServerProcess process(server);
  bridge::WorkerPool blocking(16), runtime(2), mainThread(1);
  bridge::Router router(blocking, runtime, [&mainThread](std::function<void()> job) {
    mainThread.post(std::move(job));
  });
  plugins::SqlPlugin sql(dirs.config, {{plugins::kDatabaseAddress, plugins::sql::vorenaMigrations()}});
  sql.setLog(log);
  // Each test file works in a database of its own, with the application's schema.
  sql.migrateEveryAddress(plugins::sql::vorenaMigrations());
  platform::Services os = platform::makeServices();
  // No window to show a dialog on: VORENA_SAVE_DIALOG_FILE says where the user saves.
  platform::FixedSaveDialog saveDialog(platform::FixedSaveDialog::answerFromEnvironment());
  HostServices services{window, process, log, os.os, sql, *os.keychain, *os.browser, *os.socketOwners, *os.printQueue, media::fixedDataDir(dirs.data), *os.bluetooth, saveDialog};
  // Each test file's simulator listens on a free loopback port of its own.
  services.mediaSources = media::everyLoopbackOrigin();
  registerHostCommands(router, config, services);
  if (Status s = runSetupHook(router, config); !s) {
    std::fprintf(stderr, "Failed to setup app: %s\n", s.error().c_str());
    return 1;
  }

  // The token is the envelope's key; it travels in the Authorization header, not in the body.
  const bridge::Envelope envelope(bridge::randomHexKey(24));
  // False, with the 401 answer set, for a request without the token.
  auto authorized = [&envelope](const httplib::Request& req, httplib::Response& res) {
    constexpr std::string_view kBearer = "Bearer ";
    const std::string& given = req.get_header_value("Authorization");
    if (given.rfind(kBearer, 0) == 0 && envelope.keyMatches(std::string_view(given).substr(kBearer.size()))) return true;
    res.status = 401;
    res.set_content(bridge::Envelope::reply(Error{ErrorCode::Forbidden, "jeton invalide"}), "application/json");
    return false;
  };
  server.Post("/fault/disk", [&](const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req, res)) return;
    const auto body = bridge::Json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("full") || !body["full"].is_boolean()) {
      res.status = 400;
      res.set_content(bridge::Envelope::reply(Error{ErrorCode::InvalidArgument, "corps attendu: {\"full\": true|false}"}),
                      "application/json");
      return;
    }
    test::setDiskFull(body["full"].get<bool>());
    res.set_content(bridge::Json{{"full", test::diskFull()}}.dump(), "application/json");
  });
  server.Post("/invoke", [&](const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req, res)) return;
    auto call = bridge::Envelope::parseCall(bridge::Json::parse(req.body, nullptr, false));
    if (!call) {
      res.status = 400;
      res.set_content(bridge::Envelope::reply(call.failure()), "application/json");
      return;
    }
    CrashPoint& crash = CrashPoint::fromEnvironment();
    const bool crashHere = crash.hits(req.body);
    if (crashHere && crash.when == "before") die();
    if (crashHere && crash.when == "during" && call.value().command == "sql.execute_batch")
      dieDuringBatch(sql, call.value().args);
    std::promise<bridge::Outcome> done;
    auto answer = done.get_future();
    router.call(call.value().command, std::move(call.value().args), [&done](bridge::Outcome o) { done.set_value(std::move(o)); });
    bridge::Outcome outcome = answer.get();
    if (crashHere) die();
    res.set_content(bridge::Envelope::reply(outcome), "application/json");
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
  std::cout << bridge::Json{{"port", port}, {"token", envelope.key()}}.dump() << std::endl;
  server.listen_after_bind();
  log->flush();
  std::_Exit(0);
}
