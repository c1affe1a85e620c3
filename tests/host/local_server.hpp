#pragma once
// A cpp-httplib server on a free loopback port, serving from its own thread for the lifetime
// of the object. Register routes on `http` before calling `start()`.
#include <httplib.h>

#include <string>
#include <thread>

namespace vorena::test {

class LocalServer {
 public:
  httplib::Server http;

  void start() {
    port_ = http.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { http.listen_after_bind(); });
    // stop() before the loop has started would be lost and the join would never end.
    while (!http.is_running()) std::this_thread::yield();
  }
  ~LocalServer() {
    if (!thread_.joinable()) return;
    http.stop();
    thread_.join();
  }
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int port_ = 0;
  std::thread thread_;
};

}  // namespace vorena::test
