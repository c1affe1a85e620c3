// vorena-platform-sim: a local stand-in for the merchant platform (sign-in, sync feed,
// admin API, embedded pages, product images), for running, demos and tests.
#include <pthread.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "sim/context.hpp"

using namespace vorena::sim;

namespace {

// The user's data folder as the freedesktop rules place it (XDG_DATA_HOME, else ~/.local/share).
std::filesystem::path userDataDir() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return data;
  std::filesystem::path home;
  if (const char* h = std::getenv("HOME"); h && *h) home = h;
  else if (const passwd* user = getpwuid(getuid()); user && user->pw_dir) home = user->pw_dir;
  return home / ".local" / "share";
}

std::filesystem::path defaultState() { return userDataDir() / "vorena-platform-sim" / "state.db"; }

void allowCrossOrigin(httplib::Response& res) {
  // The app's pages live on their own scheme: every API answer is cross-origin to them.
  res.set_header("Access-Control-Allow-Origin", "*");
  res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
  res.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type, Accept, X-Company, X-Device-Id");
  res.set_header("Access-Control-Max-Age", "600");
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  auto options = parseOptions(argc, argv, error);
  if (!options) {
    std::cerr << "vorena-platform-sim: " << error << "\n"
              << "usage: vorena-platform-sim [--port N] [--https-port N] [--state FILE] [--reset] [--auto-approve[=EMAIL]] [--control]\n"
              << "       [--generate products=N,variants=M,customers=K,orders=J] [--server-ids] [--embed-token-ttl SECONDS]\n";
    return 2;
  }
  if (options->state.empty()) options->state = defaultState();

  try {
    Store store(options->state, options->reset);
    if (store.empty()) {
      seedDemo(store, *options);
      if (options->generate) generateCompany(store, *options->generate);
    }

    httplib::Server http;
    // Small answers on kept-alive connections would otherwise wait for delayed ACKs (~40 ms each).
    http.set_tcp_nodelay(true);
    // Each kept-alive connection holds a worker: several tills and slow answers need more than eight.
    http.new_task_queue = [] { return new httplib::ThreadPool(64); };
    Context ctx{*options, store, {}, ""};
    http.set_pre_routing_handler([&ctx](const httplib::Request& req, httplib::Response& res) {
      allowCrossOrigin(res);
      if (req.method == "OPTIONS") {
        res.status = 204;
        return httplib::Server::HandlerResponse::Handled;
      }
      if (req.path.rfind("/__control/", 0) == 0) return httplib::Server::HandlerResponse::Unhandled;
      if (!ctx.networkUp) {
        dropConnection(res);
        return httplib::Server::HandlerResponse::Handled;
      }
      if (auto f = ctx.faults.take(req.method, req.path, {"delay"}))
        std::this_thread::sleep_for(std::chrono::milliseconds(f->delayMs));
      if (auto f = ctx.faults.take(req.method, req.path, {"status", "drop", "attachment"})) {
        if (f->kind == "drop") {
          dropConnection(res);
        } else if (f->kind == "attachment") {
          // A file offered for saving, named after the path's last segment.
          res.set_header("Content-Disposition", "attachment; filename=\"" + req.path.substr(req.path.rfind('/') + 1) + "\"");
          res.set_content(f->text, "text/plain; charset=utf-8");
        } else {
          sendJson(res, f->status, f->body);
        }
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });

    registerOauth(http, ctx);
    registerPages(http, ctx);
    registerSync(http, ctx);
    registerAdmin(http, ctx);
    registerControl(http, ctx);
    registerReleaseControl(http, ctx);
    const TlsFiles tls = ensureTlsFiles(options->state.parent_path());
    httplib::SSLServer https(tls.certificate.c_str(), tls.key.c_str());
    registerReleases(https, ctx);

    // A restart must not wait for the previous instance's connections to leave TIME_WAIT.
    http.set_socket_options([](socket_t sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    int port = options->port;
    if (port == 0) {
      port = http.bind_to_any_port("127.0.0.1");
    } else if (!http.bind_to_port("127.0.0.1", port)) {
      port = -1;
    }
    if (port < 0) {
      std::cerr << "vorena-platform-sim: cannot listen on 127.0.0.1:" << options->port << "\n";
      return 1;
    }
    ctx.baseUrl = "http://localhost:" + std::to_string(port);
    https.set_socket_options([](socket_t sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    const int wantedHttpsPort = options->httpsPort >= 0 ? options->httpsPort : (options->port == 0 ? 0 : port + 1);
    const int httpsPort = wantedHttpsPort == 0 ? https.bind_to_any_port("127.0.0.1")
                                               : (https.bind_to_port("127.0.0.1", wantedHttpsPort) ? wantedHttpsPort : -1);
    // The rest of the platform still serves without its update server.
    if (httpsPort < 0) std::cerr << "vorena-platform-sim: cannot listen on 127.0.0.1:" << wantedHttpsPort << " (update server)\n";
    // Signals are taken synchronously by this thread, so a SIGTERM that arrives before the
    // server loop runs is not lost; every other thread inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::atomic<bool> ended{false};
    std::thread server([&http, &ended] {
      http.listen_after_bind();
      ended = true;
    });
    while (!http.is_running() && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (ended) {
      server.join();
      std::cerr << "vorena-platform-sim: the server loop ended at start\n";
      return 1;
    }
    std::atomic<bool> updateServerEnded{httpsPort < 0};
    std::thread updateServer([&https, &updateServerEnded, httpsPort] {
      if (httpsPort >= 0) https.listen_after_bind();
      updateServerEnded = true;
    });
    // A stop before its loop runs would be lost, and the join below would wait forever.
    while (!https.is_running() && !updateServerEnded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::cout << "listening on " << ctx.baseUrl << std::endl;
    if (httpsPort >= 0)
      std::cout << "update server on https://localhost:" << httpsPort << " (certificate " << tls.certificate.string() << ")" << std::endl;
    int received = 0;
    sigwait(&stopSignals, &received);
    http.stop();
    server.join();
    https.stop();
    updateServer.join();
  } catch (const std::exception& e) {
    std::cerr << "vorena-platform-sim: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
