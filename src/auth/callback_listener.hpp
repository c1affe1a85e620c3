#pragma once
// The one-shot loopback HTTP listener of a sign-in. It lives for one attempt only.
//
// One thread (the caller's) multiplexes every connection with poll(), so a client that
// stalls, floods or speaks something else never holds up the others nor moves the deadline:
// each connection has its own byte limit and time limit, and the wait ends only with a
// callback, the deadline or a listener error.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace vorena::auth {

struct ListenerOptions {
  std::string address = "127.0.0.1";
  std::uint16_t port = 8462;  // 0: any free port (tests)
  // From accept to a complete request head; a connection past it is dropped.
  std::chrono::milliseconds connectionTimeout{10'000};
  std::size_t maxRequestBytes = 32 * 1024;  // request line and headers
  std::size_t maxConnections = 64;          // the oldest pending one is dropped beyond this
};

struct WaitResult {
  enum class Kind { Callback, Expired, Failed };
  Kind kind;
  std::string target;  // Callback: the request target as received
  std::string error;   // Failed: the system's text
};

// The target of a request line "METHOD SP target SP HTTP/d.d" (a final CR allowed), or nothing
// when the line is not one. The target may hold any byte but space and CR.
std::optional<std::string> requestTarget(std::string_view line);

class CallbackListener {
 public:
  // Error: "Impossible d'ouvrir le port " + port + ": " + the system's text.
  static Result<std::unique_ptr<CallbackListener>> open(const ListenerOptions& options = {});
  ~CallbackListener();
  CallbackListener(const CallbackListener&) = delete;
  CallbackListener& operator=(const CallbackListener&) = delete;

  std::uint16_t port() const { return port_; }
  bool isOpen() const { return listenFd_ >= 0; }

  // Answers "404 Not found" to every request whose target does not begin with "/callback"
  // and returns at the first one that does (its connection is kept for `answer`).
  WaitResult wait(std::chrono::steady_clock::time_point deadline);

  // Answers the callback that ended the wait, then closes its connection; `wait` may then be
  // called again (a callback that was not the right one). Write failures are ignored: the
  // browser may already be gone.
  void answer(int status, std::string_view contentType, std::string_view body);

  // Closes the listening socket and every connection. Idempotent.
  void close();

 private:
  struct Connection {
    int fd;
    std::chrono::steady_clock::time_point expires;
    std::string buffer;
  };
  enum class Progress { NeedMore, Done, Callback };

  CallbackListener(int fd, std::uint16_t port, const ListenerOptions& options);
  std::optional<std::string> acceptPending();
  Progress readFrom(Connection& c, std::chrono::steady_clock::time_point deadline, std::string& target);
  void drop(std::size_t index);

  int listenFd_;
  std::uint16_t port_;
  ListenerOptions options_;
  std::vector<Connection> connections_;
  int callbackFd_ = -1;
};

}  // namespace vorena::auth
