/*
 * Runs a small HTTP server on one thread for the browser's return. open binds the port, and wait
 * then polls the listening socket together with the accepted connections, collecting each request
 * in its own buffer until readFrom can classify it. A callback's connection moves out of the list
 * into callbackFd_, where answer replies and closes it, so answer has to run before wait is called
 * again. Sockets are non-blocking, and the time spent on any write is bounded.
 */
#include "auth/callback_listener.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <system_error>

#include "net/socket_send.hpp"

namespace vorena::auth {

namespace {

using Clock = std::chrono::steady_clock;

std::string systemText(int code) { return std::system_category().message(code); }

// Shuts down the sending side first, so the client sees the end of the answer. A negative
// descriptor is ignored, which lets close pass callbackFd_ without checking it.
void closeQuietly(int fd) {
  if (fd < 0) return;
  ::shutdown(fd, SHUT_WR);
  // Whatever the client already sent is read off so that closing does not reset the
  // connection before the client has read the answer.
  char sink[4096];
  // At most 16 reads of 4096 bytes, 64 KiB in total, and none of them waits, so a client that
  // keeps sending cannot hold up the thread.
  for (int i = 0; i < 16 && ::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
  }
  ::close(fd);
}

int pollTimeout(Clock::time_point now, Clock::time_point until) {
  if (until <= now) return 0;
  // Rounding up matters: with 0.4 ms left, rounding down would give a timeout of 0 and make the
  // caller spin until the time had passed.
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
  return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

// Writes everything or gives up at `until`.
bool sendAll(int fd, std::string_view data, Clock::time_point until) {
  while (!data.empty()) {
    ssize_t n = net::sendWithoutSignal(fd, data.data(), data.size(), MSG_DONTWAIT);
    if (n > 0) {
      // A send may take only part of the data; the rest goes out on the next round.
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      auto now = Clock::now();
      if (now >= until) return false;
      // The socket's buffer is full, so wait for room. A poll that times out is caught by the time
      // check on the next round.
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, pollTimeout(now, until)) < 0 && errno != EINTR) return false;
      continue;
    }
    return false;
  }
  return true;
}

std::string_view reasonOf(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    default: return "Unknown";
  }
}

// Content-Length counts the body's bytes, and "Connection: close" tells the client that a
// connection serves one request only. An empty content type leaves that header out.
std::string response(int status, std::string_view contentType, std::string_view body) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reasonOf(status)) + "\r\n";
  if (!contentType.empty()) out += "Content-Type: " + std::string(contentType) + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

bool isTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 folds upper case onto lower case, so one range test covers both: "A" (0x41)
  // becomes "a" (0x61).
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

// For "GET /callback?code=x HTTP/1.1" the spaces at 3 and 20 delimit the target
// "/callback?code=x". An empty method or target, as two adjacent spaces would produce, is refused.
std::optional<std::string> requestTarget(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  auto sp1 = line.find(' ');
  if (sp1 == std::string_view::npos || sp1 == 0) return std::nullopt;
  auto sp2 = line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || sp2 == sp1 + 1) return std::nullopt;
  std::string_view method = line.substr(0, sp1);
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = line.substr(sp2 + 1);
  if (!std::all_of(method.begin(), method.end(), [](char c) { return isTokenChar(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  if (target.find('\r') != std::string_view::npos) return std::nullopt;
  // The version must be exactly eight characters, which also rejects a line with a third space.
  if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || version[6] != '.' ||
      !std::isdigit(static_cast<unsigned char>(version[5])) || !std::isdigit(static_cast<unsigned char>(version[7])))
    return std::nullopt;
  return std::string(target);
}

namespace {

// Errors that concern one incoming connection or a passing network state. The listening socket
// remains usable after them, so acceptPending tries again.
bool transientAcceptError(int e) {
  switch (e) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where both names have the same value, a second case label would not compile.
    case EWOULDBLOCK:
#endif
    case EINTR: case ECONNABORTED: case EPROTO: case ENETDOWN: case ENOPROTOOPT: case EHOSTDOWN:
    case ENONET: case EHOSTUNREACH: case EOPNOTSUPP: case ENETUNREACH: case EPERM:
      return true;
    default:
      return false;
  }
}

}  // namespace

Result<std::unique_ptr<CallbackListener>> CallbackListener::open(const ListenerOptions& options) {
  auto fail = [&](int code) {
    return Error{errnoCode(code), "Impossible d'ouvrir le port " + std::to_string(options.port) + ": " + systemText(code)};
  };
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(options.port);
  // Only a numeric IPv4 address is accepted; a host name fails here with EINVAL, before any socket
  // exists.
  if (::inet_pton(AF_INET, options.address.c_str(), &addr.sin_addr) != 1) return fail(EINVAL);
  // The listening socket must be non-blocking, because acceptPending keeps accepting until the
  // system reports that nothing is left.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(errno);
  int one = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
    // Saved before closing the socket, which may overwrite errno.
    int e = errno;
    ::close(fd);
    return fail(e);
  }
  // With port 0 the system picks the port, so the real number is read back for port() to report.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<CallbackListener>(new CallbackListener(fd, ntohs(addr.sin_port), options));
}

CallbackListener::CallbackListener(int fd, std::uint16_t port, const ListenerOptions& options)
    : listenFd_(fd), port_(port), options_(options) {}

CallbackListener::~CallbackListener() { close(); }

// Resetting the descriptors to -1 and emptying the list makes a second call do nothing. A later
// wait then fails at once with the text for EBADF.
void CallbackListener::close() {
  if (listenFd_ >= 0) ::close(listenFd_);
  listenFd_ = -1;
  for (auto& c : connections_) closeQuietly(c.fd);
  connections_.clear();
  closeQuietly(callbackFd_);
  callbackFd_ = -1;
}

// Later connections move down one index, so a loop that drops entries must run from the end.
void CallbackListener::drop(std::size_t index) {
  closeQuietly(connections_[index].fd);
  connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(index));
}

// Accepts everything that is queued. Nothing returned means the queue is empty; a text means the
// listening socket itself failed, which ends the wait.
std::optional<std::string> CallbackListener::acceptPending() {
  for (;;) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
      if (transientAcceptError(errno)) continue;
      return systemText(errno);
    }
    // New connections are appended, so index 0 is the oldest. With the default limit of 64, the
    // 65th arrival pushes that one out.
    if (connections_.size() >= options_.maxConnections) drop(0);
    connections_.push_back({fd, Clock::now() + options_.connectionTimeout, {}});
  }
}

CallbackListener::Progress CallbackListener::readFrom(Connection& c, Clock::time_point deadline,
                                                      std::string& target) {
  char chunk[4096];
  for (;;) {
    ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) return Progress::Done;  // closed or reset before a full request
    c.buffer.append(chunk, static_cast<std::size_t>(n));
    // The limit is checked after each chunk, so the buffer can exceed it by at most one chunk:
    // 36,864 bytes for the default 32,768.
    if (c.buffer.size() > options_.maxRequestBytes) break;
  }
  // Every other connection waits while this answer is written, so it gets one second at most, and
  // less when the deadline is nearer.
  const auto answerBy = std::min(deadline, Clock::now() + std::chrono::seconds(1));
  // Blank lines before the request line are tolerated.
  std::size_t start = c.buffer.find_first_not_of("\r\n");
  if (start == std::string::npos) {
    if (c.buffer.size() > options_.maxRequestBytes) return Progress::Done;
    return Progress::NeedMore;
  }
  std::size_t lineEnd = c.buffer.find('\n', start);
  if (lineEnd == std::string::npos) {
    if (c.buffer.size() <= options_.maxRequestBytes) return Progress::NeedMore;
    sendAll(c.fd, response(400, "text/plain; charset=UTF-8", "Bad Request"), answerBy);
    return Progress::Done;
  }
  auto parsed = requestTarget(std::string_view(c.buffer).substr(start, lineEnd - start));
  if (!parsed) {
    sendAll(c.fd, response(400, "text/plain; charset=UTF-8", "Bad Request"), answerBy);
    return Progress::Done;
  }
  // The head ends at the first empty line after the request line.
  const bool complete = c.buffer.find("\r\n\r\n", lineEnd - 1) != std::string::npos ||
                        c.buffer.find("\n\n", lineEnd) != std::string::npos;
  // Searching from lineEnd - 1 includes the request line's own CR, so a request without headers,
  // ending in CR LF CR LF, counts as complete. A complete head is accepted even if the buffer is
  // over the limit.
  if (!complete) {
    if (c.buffer.size() <= options_.maxRequestBytes) return Progress::NeedMore;
    sendAll(c.fd, response(431, "text/plain; charset=UTF-8", "Request Header Fields Too Large"), answerBy);
    return Progress::Done;
  }
  // Only the beginning is compared, so a query may follow directly. No answer is sent here,
  // because the reply depends on what the caller makes of the target.
  if (parsed->compare(0, 9, "/callback") == 0 && parsed->size() >= 9) {
    target = std::move(*parsed);
    return Progress::Callback;
  }
  sendAll(c.fd, response(404, "text/plain; charset=UTF-8", "Not found"), answerBy);
  return Progress::Done;
}

WaitResult CallbackListener::wait(Clock::time_point deadline) {
  if (listenFd_ < 0) return {WaitResult::Kind::Failed, {}, systemText(EBADF)};
  std::vector<pollfd> fds;
  for (;;) {
    auto now = Clock::now();
    if (now >= deadline) return {WaitResult::Kind::Expired, {}, {}};
    for (std::size_t i = connections_.size(); i-- > 0;)
      if (connections_[i].expires <= now) drop(i);
    // Sleep until the deadline or the earliest connection expiry, whichever comes first. The top
    // of the loop then finds out which one it was.
    auto wake = deadline;
    for (const auto& c : connections_) wake = std::min(wake, c.expires);

    fds.assign(1, pollfd{listenFd_, POLLIN, 0});
    for (const auto& c : connections_) fds.push_back(pollfd{c.fd, POLLIN, 0});
    int ready = ::poll(fds.data(), fds.size(), pollTimeout(now, wake));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return {WaitResult::Kind::Failed, {}, systemText(errno)};
    }
    if (ready == 0) continue;
    if (fds[0].revents & (POLLERR | POLLNVAL))
      return {WaitResult::Kind::Failed, {}, systemText(fds[0].revents & POLLNVAL ? EBADF : EIO)};

    // Connections first (their indices match fds[1..]), then new arrivals.
    for (std::size_t i = fds.size() - 1; i >= 1; --i) {
      // Walking backwards keeps the remaining indices in step with fds when an entry is dropped.
      // New arrivals are accepted only afterwards, since they append to the list and may evict its
      // first entry.
      if (!fds[i].revents) continue;
      std::string target;
      switch (readFrom(connections_[i - 1], deadline, target)) {
        case Progress::NeedMore:
          break;
        case Progress::Done:
          drop(i - 1);
          break;
        case Progress::Callback:
          // The descriptor changes owner here. The entry is erased directly because drop would
          // close the connection before it is answered.
          callbackFd_ = connections_[i - 1].fd;
          connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i - 1));
          return {WaitResult::Kind::Callback, std::move(target), {}};
      }
    }
    if (fds[0].revents & POLLIN) {
      if (auto error = acceptPending()) return {WaitResult::Kind::Failed, {}, *error};
    }
  }
}

void CallbackListener::answer(int status, std::string_view contentType, std::string_view body) {
  if (callbackFd_ < 0) return;
  // The five seconds count from now rather than from the wait's deadline, so a callback that
  // arrived just in time still gets its page.
  sendAll(callbackFd_, response(status, contentType, body), Clock::now() + std::chrono::seconds(5));
  closeQuietly(callbackFd_);
  callbackFd_ = -1;
}

}  // namespace vorena::auth
