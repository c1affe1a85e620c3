/*
 * Runs a small HTTP server on the loopback addresses for one sign-in and hands its caller the
 * first callback request that arrives. `open` binds the sockets, then `wait` runs one poll loop:
 * `acceptPending` queues new connections and `readFrom` gathers bytes into a connection's buffer
 * until the request head is complete, then answers it on the spot or reports a callback. The
 * callback's descriptor moves from `connections_` to `callbackFd_` and stays open there until
 * `answer` or `close`, so `answer` belongs between a wait that returned a callback and the next
 * wait. The sockets are non-blocking, so the time limits are kept through poll.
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
#include <cstring>

#include "base/system_text.hpp"
#include "net/socket_send.hpp"

namespace vorena::auth {

namespace {

using Clock = std::chrono::steady_clock;


void closeQuietly(int fd) {
  if (fd < 0) return;
  ::shutdown(fd, SHUT_WR);
  // Whatever the client already sent is read off so that closing does not reset the
  // connection before the client has read the answer.
  char sink[4096];
  // At most 16 reads of 4096 bytes, 64 KiB in all, so a client that keeps sending cannot hold the
  // only thread here.
  for (int i = 0; i < 16 && ::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
  }
  ::close(fd);
}

// Rounds up: with 0.4 ms left the result is 1, not 0, which would make poll return at once and the
// caller spin until the time is reached. The clamp is there because poll takes an int.
int pollTimeout(Clock::time_point now, Clock::time_point until) {
  if (until <= now) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
  return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

// Writes everything or gives up at `until`.
bool sendAll(int fd, std::string_view data, Clock::time_point until) {
  while (!data.empty()) {
    ssize_t n = net::sendWithoutSignal(fd, data.data(), data.size(), MSG_DONTWAIT);
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The time limit is looked at only when the socket's send buffer is full, so an answer that
      // fits goes out even if `until` has just passed.
      auto now = Clock::now();
      if (now >= until) return false;
      pollfd p{fd, POLLOUT, 0};
      // A timeout or an error event is not told apart here: the next send either reports the error
      // or finds the buffer still full, and then the check above ends the loop.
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
    case 302: return "Found";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    default: return "Unknown";
  }
}

// An empty `contentType` or `location` leaves its header out, as the 302 does with the type.
// Content-Length counts bytes, not characters: an "é" in UTF-8 adds 2.
std::string response(int status, std::string_view contentType, std::string_view body,
                     std::string_view location = {}) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reasonOf(status)) + "\r\n";
  if (!location.empty()) out += "Location: " + std::string(location) + "\r\n";
  if (!contentType.empty()) out += "Content-Type: " + std::string(contentType) + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

bool isTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 folds upper case onto lower case ('A' 0x41 becomes 0x61), while the
  // neighbours '@' and '[' land on '`' and '{', just outside the range.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

// For "GET /callback?x=1 HTTP/1.1" the spaces are at 3 and 17, so the target is the 13 characters
// from 4 and the version starts at 18. A third space would make the version longer than 8
// characters and fail the line.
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
  // A stray CR in the method fails the token test and one in the version fails the shape test
  // below; only the target needs its own check.
  if (target.find('\r') != std::string_view::npos) return std::nullopt;
  if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || version[6] != '.' ||
      !std::isdigit(static_cast<unsigned char>(version[5])) || !std::isdigit(static_cast<unsigned char>(version[7])))
    return std::nullopt;
  return std::string(target);
}

namespace {

// Linux reports network errors already pending on a new connection through accept. They concern
// that connection and not the listening socket, so they must not end the wait; other errors, such
// as running out of descriptors, do.
bool transientAcceptError(int e) {
  switch (e) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where the two names share one value, a second case label would not compile.
    case EWOULDBLOCK:
#endif
    case EINTR: case ECONNABORTED: case EPROTO: case ENETDOWN: case ENOPROTOOPT: case EHOSTDOWN:
    case ENONET: case EHOSTUNREACH: case EOPNOTSUPP: case ENETUNREACH: case EPERM:
      return true;
    default:
      return false;
  }
}

// Either `fd` is open and `port` holds the bound port in host order, or `fd` is -1 and `error`
// holds the errno.
struct Bound {
  int fd = -1;
  int error = 0;
  std::uint16_t port = 0;
};

// A listening socket on the loopback address of `family`.
Bound listenOnLoopback(int family, std::uint16_t port) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (family == AF_INET) {
    auto& a = reinterpret_cast<sockaddr_in&>(storage);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof a;
  } else {
    auto& a = reinterpret_cast<sockaddr_in6&>(storage);
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    a.sin6_addr = in6addr_loopback;
    length = sizeof a;
  }
  // Non-blocking matters for the listener too: `acceptPending` accepts until EAGAIN, and would
  // otherwise hang once the queue is empty.
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return {-1, errno, 0};
  int one = 1;
  // The options must be set before bind to take effect on it. getsockname comes last and
  // overwrites `storage`, since a requested port 0 has its real number only after bind.
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      (family == AF_INET6 && ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one) != 0) ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd, 128) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    // Saved first, because close may overwrite errno.
    int e = errno;
    ::close(fd);
    return {-1, e, 0};
  }
  const auto bound = family == AF_INET ? reinterpret_cast<sockaddr_in&>(storage).sin_port
                                       : reinterpret_cast<sockaddr_in6&>(storage).sin6_port;
  return {fd, 0, ntohs(bound)};
}

// No IPv6 at all, or no ::1: then "localhost" cannot lead there either.
bool noIpv6Loopback(int e) { return e == EAFNOSUPPORT || e == EADDRNOTAVAIL; }

platform::TcpEndpoint endpointOf(const sockaddr_storage& s) {
  platform::TcpEndpoint e;
  if (s.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(s);
    e.address[10] = e.address[11] = 0xff;
    std::memcpy(e.address.data() + 12, &a.sin_addr, 4);
    e.port = ntohs(a.sin_port);
  } else if (s.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(s);
    std::memcpy(e.address.data(), &a.sin6_addr, 16);
    e.port = ntohs(a.sin6_port);
  }
  return e;
}

}  // namespace

Result<std::unique_ptr<CallbackListener>> CallbackListener::open(platform::SocketOwners& owners,
                                                                 const ListenerOptions& options) {
  auto fail = [&](int code) {
    return Error{errnoCode(code), "Impossible d'ouvrir le port " + std::to_string(options.port) + ": " + systemText(code)};
  };
  for (int attempt = 0;; ++attempt) {
    Bound v4 = listenOnLoopback(AF_INET, options.port);
    if (v4.fd < 0) return fail(v4.error);
    // Uses the port IPv4 really got, not `options.port`, so both loopbacks share one number even
    // when 0 was asked for.
    Bound v6 = listenOnLoopback(AF_INET6, v4.port);
    if (v6.fd >= 0 || noIpv6Loopback(v6.error)) {
      std::vector<int> fds{v4.fd};
      if (v6.fd >= 0) fds.push_back(v6.fd);
      // The constructor is private, which rules out std::make_unique. From here the listener owns
      // the descriptors.
      return std::unique_ptr<CallbackListener>(new CallbackListener(std::move(fds), v4.port, owners, options));
    }
    ::close(v4.fd);
    // A port the system chose free on 127.0.0.1 may be taken on ::1: another one is tried.
    if (options.port == 0 && v6.error == EADDRINUSE && attempt < 16) continue;
    return fail(v6.error);
  }
}

CallbackListener::CallbackListener(std::vector<int> fds, std::uint16_t port, platform::SocketOwners& owners,
                                   const ListenerOptions& options)
    : listenFds_(std::move(fds)), port_(port), owners_(owners), options_(options) {}

CallbackListener::~CallbackListener() { close(); }

// Emptying the lists and setting `callbackFd_` to -1 is what makes a second call, or the
// destructor after an explicit close, harmless. With `listenFds_` empty, a later `wait` fails with
// EBADF.
void CallbackListener::close() {
  for (int fd : listenFds_) ::close(fd);
  listenFds_.clear();
  for (auto& c : connections_) closeQuietly(c.fd);
  connections_.clear();
  closeQuietly(callbackFd_);
  callbackFd_ = -1;
  redirect_.reset();
}

void CallbackListener::redirectOnce(std::string path, std::string location) {
  redirect_ = Redirect{std::move(path), std::move(location)};
}

// Moves later connections down by one index, so loops that drop while iterating go from the end.
void CallbackListener::drop(std::size_t index) {
  closeQuietly(connections_[index].fd);
  connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(index));
}

std::optional<std::string> CallbackListener::acceptPending(int listenFd) {
  for (;;) {
    sockaddr_storage peer{}, local{};
    socklen_t peerLength = sizeof peer, localLength = sizeof local;
    // On Linux an accepted socket does not inherit the listener's non-blocking mode. The flag is
    // needed because `readFrom` calls recv until EAGAIN.
    int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
      if (transientAcceptError(errno)) continue;
      return systemText(errno);
    }
    // Ends left unknown match no socket: the peer is then refused.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) local = {};
    // Connections are appended as they are accepted, so index 0 is the oldest: with a limit of 64,
    // the 65th pushes it out. This assumes a limit of at least 1.
    if (connections_.size() >= options_.maxConnections) drop(0);
    connections_.push_back({fd, Clock::now() + options_.connectionTimeout, {endpointOf(local), endpointOf(peer)}, {}});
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
    // Checked after the append, so the buffer can pass the limit by up to one chunk: 32768 may
    // grow to 36864 bytes. A head that is complete by then is still served.
    if (c.buffer.size() > options_.maxRequestBytes) break;
  }
  // Sending happens on the thread that serves every connection, so a client slow to read gets one
  // second at most.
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
  // The search for CRLF CRLF starts one byte before the line's LF to include its CR. In "GET /
  // HTTP/1.1" followed by two CRLFs, the LF is at 15 and the match is at 14.
  if (!complete) {
    if (c.buffer.size() <= options_.maxRequestBytes) return Progress::NeedMore;
    sendAll(c.fd, response(431, "text/plain; charset=UTF-8", "Request Header Fields Too Large"), answerBy);
    return Progress::Done;
  }
  // Who sent it is looked up only now: a connection that never completes a request costs no
  // lookup, and the sender is still connected, waiting for its answer.
  if (!owners_.peerIsOwnUser(c.ends)) {
    sendAll(c.fd, response(400, "text/plain; charset=utf-8", kForeignCallbackText), answerBy);
    return Progress::Done;
  }
  // Taken out before sending, so the redirect is used up even if the write fails. Standing after
  // the owner check, it cannot be spent by another account's program.
  if (redirect_ && *parsed == redirect_->path) {
    const Redirect once = std::move(*redirect_);
    redirect_.reset();
    sendAll(c.fd, response(302, "", "", once.location), answerBy);
    return Progress::Done;
  }
  // A prefix test: "/callback?code=x" and "/callbacks" both match, and the caller judges the
  // target.
  if (parsed->compare(0, 9, "/callback") == 0 && parsed->size() >= 9) {
    target = std::move(*parsed);
    return Progress::Callback;
  }
  sendAll(c.fd, response(404, "text/plain; charset=UTF-8", "Not found"), answerBy);
  return Progress::Done;
}

WaitResult CallbackListener::wait(Clock::time_point deadline, int cancelFd) {
  if (listenFds_.empty()) return {WaitResult::Kind::Failed, {}, systemText(EBADF)};
  // The cancel descriptor, when there is one, sits last among the listening ones.
  const std::size_t sockets = listenFds_.size();
  // Poll entries are the listening sockets, the cancel descriptor if given, then the connections.
  // With two sockets and a cancel descriptor this is 3, and connection 0 is at `fds[3]`.
  const std::size_t listening = sockets + (cancelFd >= 0 ? 1 : 0);
  std::vector<pollfd> fds;
  for (;;) {
    auto now = Clock::now();
    if (now >= deadline) return {WaitResult::Kind::Expired, {}, {}};
    for (std::size_t i = connections_.size(); i-- > 0;)
      if (connections_[i].expires <= now) drop(i);
    // Sleeping only until the earliest expiry lets a silent connection be dropped on time, well
    // before the overall deadline.
    auto wake = deadline;
    for (const auto& c : connections_) wake = std::min(wake, c.expires);

    fds.clear();
    for (int fd : listenFds_) fds.push_back(pollfd{fd, POLLIN, 0});
    if (cancelFd >= 0) fds.push_back(pollfd{cancelFd, POLLIN, 0});
    for (const auto& c : connections_) fds.push_back(pollfd{c.fd, POLLIN, 0});
    int ready = ::poll(fds.data(), fds.size(), pollTimeout(now, wake));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return {WaitResult::Kind::Failed, {}, systemText(errno)};
    }
    // The top of the loop decides whether the deadline or just a connection ran out.
    if (ready == 0) continue;
    // Tested before the connections are read, so a cancel wins over a callback that is ready in
    // the same round.
    if (cancelFd >= 0 && fds[sockets].revents) return {WaitResult::Kind::Cancelled, {}, {}};
    for (std::size_t l = 0; l < sockets; ++l)
      if (fds[l].revents & (POLLERR | POLLNVAL))
        return {WaitResult::Kind::Failed, {}, systemText(fds[l].revents & POLLNVAL ? EBADF : EIO)};

    // Connections first (their indices match fds[listening..]), then new arrivals.
    for (std::size_t i = fds.size(); i-- > listening;) {
      if (!fds[i].revents) continue;
      // Going from the last entry down, removing a connection shifts only those already handled,
      // and the remaining indices still match `fds`.
      const std::size_t index = i - listening;
      std::string target;
      switch (readFrom(connections_[index], deadline, target)) {
        case Progress::NeedMore:
          break;
        case Progress::Done:
          drop(index);
          break;
        case Progress::Callback:
          // Erased directly instead of through `drop`, which would close the descriptor `answer`
          // needs. Other pending connections stay queued for the next `wait`.
          callbackFd_ = connections_[index].fd;
          connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(index));
          return {WaitResult::Kind::Callback, std::move(target), {}};
      }
    }
    for (std::size_t l = 0; l < sockets; ++l) {
      if (!(fds[l].revents & POLLIN)) continue;
      if (auto error = acceptPending(listenFds_[l])) return {WaitResult::Kind::Failed, {}, *error};
    }
  }
}

// Does nothing without a held callback, so a second call is ignored. Sending may take up to five
// seconds, whatever deadline the wait had.
void CallbackListener::answer(int status, std::string_view contentType, std::string_view body) {
  if (callbackFd_ < 0) return;
  sendAll(callbackFd_, response(status, contentType, body), Clock::now() + std::chrono::seconds(5));
  closeQuietly(callbackFd_);
  callbackFd_ = -1;
}

}  // namespace vorena::auth
