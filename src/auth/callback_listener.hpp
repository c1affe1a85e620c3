#pragma once
// The one-shot loopback HTTP listener of a sign-in. It lives for one attempt only.
//
// One thread (the caller's) multiplexes every connection with poll(), so a client that
// stalls, floods or speaks something else never holds up the others nor moves the deadline:
// each connection has its own byte limit and time limit, and the wait ends only with a
// callback, the deadline or a listener error.
//
// It listens on both loopbacks (127.0.0.1 and ::1, the two places "localhost" may lead) so that
// no other account can take the one left free, and it answers a request only when the program
// that sent it runs as the user: every account on the machine can reach a loopback port.
// Not thread-safe: one thread opens, waits, answers and closes.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/socket_owner.hpp"

namespace vorena::auth {

struct ListenerOptions {
  std::uint16_t port = 8462;  // on 127.0.0.1 and [::1]; 0: any port free on both (tests)
  // From accept to a complete request head; a connection past it is dropped.
  std::chrono::milliseconds connectionTimeout{10'000};
  std::size_t maxRequestBytes = 32 * 1024;  // request line and headers
  std::size_t maxConnections = 64;          // the oldest pending one is dropped beyond this
};

struct WaitResult {
  enum class Kind { Callback, Expired, Failed, Cancelled };
  Kind kind;
  std::string target;  // Callback: the request target as received
  std::string error;   // Failed: the system's text
};

// The target of a request line "METHOD SP target SP HTTP/d.d" (a final CR allowed), or nothing
// when the line is not one. The target may hold any byte but space and CR.
std::optional<std::string> requestTarget(std::string_view line);

// The answer, 400, to a request that is not the attempt's own: from another account's program,
// or a callback without the attempt's state. The wait goes on.
inline constexpr const char* kForeignCallbackText =
    "Requête refusée: elle ne correspond pas à la connexion en cours.";

class CallbackListener {
 public:
  // Binds the port on 127.0.0.1 and on [::1] (IPv6 only there); a system without an IPv6
  // loopback gets the IPv4 one alone. `owners` must outlive the listener.
  // Error: "Impossible d'ouvrir le port " + port + ": " + the system's text, when either is taken.
  static Result<std::unique_ptr<CallbackListener>> open(platform::SocketOwners& owners,
                                                        const ListenerOptions& options = {});
  ~CallbackListener();
  CallbackListener(const CallbackListener&) = delete;
  CallbackListener& operator=(const CallbackListener&) = delete;

  std::uint16_t port() const { return port_; }
  bool isOpen() const { return !listenFds_.empty(); }
  bool listensOnIpv6() const { return listenFds_.size() == 2; }

  // The first request of the user's own programs whose target is exactly `path` will be
  // answered "302 Found" with `location`; later ones fall to the rules of `wait`. `path` begins
  // with "/"; a new call replaces an unused one.
  void redirectOnce(std::string path, std::string location);

  // Answers "400" (kForeignCallbackText) to every request from a program of another account or
  // of unknown owner, then the one-time redirect, "404 Not found" to every other request whose
  // target does not begin with "/callback", and returns at the first one that does (its
  // connection is kept for `answer`). Returns Cancelled as soon as `cancelFd` (when not -1)
  // becomes readable; nothing is read from it.
  WaitResult wait(std::chrono::steady_clock::time_point deadline, int cancelFd = -1);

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
    platform::TcpConnection ends;
    std::string buffer;
  };
  struct Redirect {
    std::string path, location;
  };
  enum class Progress { NeedMore, Done, Callback };

  CallbackListener(std::vector<int> fds, std::uint16_t port, platform::SocketOwners& owners,
                   const ListenerOptions& options);
  std::optional<std::string> acceptPending(int listenFd);
  Progress readFrom(Connection& c, std::chrono::steady_clock::time_point deadline, std::string& target);
  void drop(std::size_t index);

  std::vector<int> listenFds_;  // IPv4 first, then IPv6 when there is one
  std::uint16_t port_;
  platform::SocketOwners& owners_;
  ListenerOptions options_;
  std::optional<Redirect> redirect_;
  std::vector<Connection> connections_;
  int callbackFd_ = -1;
};

}  // namespace vorena::auth
