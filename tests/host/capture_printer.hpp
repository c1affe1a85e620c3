#pragma once
// A receipt printer's raw TCP port on a loopback address and a free port, for tests: it records
// every byte of every connection, or behaves as a printer that is off, stalled, hangs up or does
// not answer (see Mode). Serves from its own threads for the lifetime of the object; the
// accessors may be called from any thread. Sockets are close-on-exec so that the programs tests
// start (lp, cupsd) do not keep them.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vorena::test {

class CapturePrinter {
 public:
  enum class Mode {
    Record,      // accepts every connection and records its bytes until the peer closes
    Refuse,      // nothing listens on the port (it stays reserved): connecting is refused
    Stall,       // accepts but never reads, with a small receive buffer: senders soon block
    CloseEarly,  // records the first `closeAfter` bytes of each connection, then hangs up
    Unanswered,  // listening with its backlog full: connection attempts get no answer at all
  };
  struct Options {
    Mode mode = Mode::Record;
    std::size_t closeAfter = 0;       // CloseEarly only
    std::string address = "127.0.0.1";  // or "::1"
  };

  CapturePrinter() : CapturePrinter(Options{}) {}
  explicit CapturePrinter(Options options) : options_(std::move(options)) {
    const bool v6 = options_.address.find(':') != std::string::npos;
    listener_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("capture printer: socket: " + std::string(std::strerror(errno)));
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (v6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
      a->sin6_family = AF_INET6;
      ::inet_pton(AF_INET6, options_.address.c_str(), &a->sin6_addr);
      length = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&storage);
      a->sin_family = AF_INET;
      ::inet_pton(AF_INET, options_.address.c_str(), &a->sin_addr);
      length = sizeof *a;
    }
    if (options_.mode == Mode::Stall || options_.mode == Mode::CloseEarly) {
      int small = 4096;  // inherited by accepted connections
      ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&storage), length) != 0)
      throw std::runtime_error("capture printer: bind " + options_.address + ": " + std::strerror(errno));
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&storage), &length);
    port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("capture printer: pipe");

    switch (options_.mode) {
      case Mode::Refuse:
        break;  // bound, never listening
      case Mode::Unanswered:
        ::listen(listener_, 0);
        fillBacklog(storage, length, v6);
        break;
      default:
        ::listen(listener_, 16);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
  }

  ~CapturePrinter() {
    if (::write(wake_[1], "x", 1) < 0) {}  // wakes every thread: the pipe stays readable
    if (acceptor_.joinable()) acceptor_.join();
    std::list<std::thread> readers;
    {
      std::lock_guard lock(mutex_);
      readers.swap(readers_);
    }
    for (auto& t : readers) t.join();
    for (int fd : held_) ::close(fd);
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
  }

  CapturePrinter(const CapturePrinter&) = delete;
  CapturePrinter& operator=(const CapturePrinter&) = delete;

  std::uint16_t port() const { return port_; }

  // Waits (at most `limit`) until `count` connections have ended; the bytes of every ended
  // connection so far, in the order they were accepted. Fewer than `count` when time ran out.
  std::vector<std::vector<std::uint8_t>> waitForConnections(std::size_t count,
                                                            std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return endedCount() >= count; });
    std::vector<std::vector<std::uint8_t>> ended;
    for (const auto& c : connections_)
      if (c.ended) ended.push_back(c.bytes);
    return ended;
  }

  // Connections accepted so far, ended or not.
  std::size_t accepted() const {
    std::lock_guard lock(mutex_);
    return connections_.size();
  }

 private:
  struct Connection {
    std::vector<std::uint8_t> bytes;
    bool ended = false;
  };

  std::size_t endedCount() const {
    std::size_t n = 0;
    for (const auto& c : connections_) n += c.ended;
    return n;
  }

  // True when woken for shutdown.
  bool waitReadable(int fd) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0)
      if (errno != EINTR) return true;
    return fds[1].revents != 0;
  }

  void acceptLoop() {
    for (;;) {
      if (waitReadable(listener_)) return;
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(mutex_);
      connections_.emplace_back();
      if (options_.mode == Mode::Stall) {
        held_.push_back(fd);
        changed_.notify_all();
        continue;
      }
      const std::size_t index = connections_.size() - 1;
      readers_.emplace_back([this, fd, index] { readLoop(fd, index); });
    }
  }

  void readLoop(int fd, std::size_t index) {
    const bool capped = options_.mode == Mode::CloseEarly;
    std::size_t taken = 0;
    std::uint8_t buffer[65536];
    for (;;) {
      if (capped && taken >= options_.closeAfter) break;
      if (waitReadable(fd)) break;
      std::size_t want = sizeof buffer;
      if (capped) want = std::min(want, options_.closeAfter - taken);
      ssize_t n = ::read(fd, buffer, want);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      taken += static_cast<std::size_t>(n);
      std::lock_guard lock(mutex_);
      connections_[index].bytes.insert(connections_[index].bytes.end(), buffer, buffer + n);
    }
    ::close(fd);  // with unread bytes pending (CloseEarly), the peer gets a reset
    std::lock_guard lock(mutex_);
    connections_[index].ended = true;
    changed_.notify_all();
  }

  // Connects from here until the kernel has queued as many connections as the backlog allows;
  // later attempts are then dropped without an answer.
  void fillBacklog(const sockaddr_storage& to, socklen_t length, bool v6) {
    for (int i = 0; i < 3; ++i) {
      int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      ::connect(fd, reinterpret_cast<const sockaddr*>(&to), length);
      held_.push_back(fd);
    }
    pollfd first{held_.front(), POLLOUT, 0};
    ::poll(&first, 1, 2000);
  }

  Options options_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Connection> connections_;  // guarded; indices stay valid, elements only appended
  std::list<std::thread> readers_;
  std::vector<int> held_;  // Stall's accepted connections, Unanswered's filler connections
};

}  // namespace vorena::test
