#include "printing/tcp_printer.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "base/system_text.hpp"
#include "net/socket_send.hpp"

namespace vorena::printing {

namespace {

using Clock = std::chrono::steady_clock;


struct Address {
  sockaddr_storage storage{};
  socklen_t length = 0;
  int family() const { return storage.ss_family; }
};

Error invalidAddress(const std::string& why) {
  return Error{ErrorCode::InvalidArgument, "Adresse imprimante invalide: " + why};
}

using AddrInfo = std::unique_ptr<addrinfo, decltype(&freeaddrinfo)>;

// The first address of `host` (with `port`), through the resolver; `numericOnly` for literals.
Result<Address> lookUp(const std::string& host, const std::string& port, bool numericOnly) {
  if (host.find('\0') != std::string::npos) return invalidAddress(resolverText(EAI_NONAME));
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  if (numericOnly) hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) return invalidAddress(resolverText(rc, errno));
  AddrInfo owned(found, freeaddrinfo);
  // Only the first answer is tried: a till prints to one printer, not to whichever answers.
  if (!found || !found->ai_addr || found->ai_addrlen > sizeof(sockaddr_storage))
    return Error{ErrorCode::NotFound, "Adresse imprimante introuvable."};
  Address address;
  std::memcpy(&address.storage, found->ai_addr, found->ai_addrlen);
  address.length = found->ai_addrlen;
  return address;
}

// "host:port" read the usual way: IPv4 literal with its port, bracketed IPv6 literal with its
// port, or else the part before the last ":" as a name. The text always holds our own port after
// its last ":", so "::1" arrives as "::1:9100" and is looked up as "::1".
Result<Address> resolve(const std::string& text) {
  const std::size_t colon = text.rfind(':');
  const std::string host = text.substr(0, colon), port = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    if (auto literal = lookUp(host.substr(1, host.size() - 2), port, true)) return literal;
  } else {
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return lookUp(host, port, true);
  }
  return lookUp(host, port, false);
}

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

bool setBlocking(int fd, bool blocking) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  return ::fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
}

// The connect error's text, or empty once connected.
std::string connectWithin(int fd, const Address& address, std::chrono::milliseconds limit) {
  if (!setBlocking(fd, false)) return systemText(errno);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) return systemText(errno);
    const auto deadline = Clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return systemText(ETIMEDOUT);
      pollfd p{fd, POLLOUT, 0};
      const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
      if (n < 0) {
        if (errno == EINTR) continue;
        return systemText(errno);
      }
      if (n == 0) return systemText(ETIMEDOUT);
      int error = 0;
      socklen_t size = sizeof error;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return systemText(errno);
      if (error != 0) return systemText(error);
      if (p.revents & (POLLOUT | POLLHUP | POLLERR)) break;
    }
  }
  if (!setBlocking(fd, true)) return systemText(errno);
  return {};
}

Error sendFailure(const std::string& why, ErrorCode code = ErrorCode::Failed) {
  return Error{code, "Envoi de l'impression impossible: " + why};
}

}  // namespace

Status printOverTcp(const std::string& host, std::uint16_t port, const std::vector<std::uint8_t>& data,
                    TcpPrintLimits limits) {
  auto address = resolve(host + ":" + std::to_string(port));
  if (!address) return address.failure();

  // Close-on-exec from the start: the print programs other workers start must not inherit it.
#ifdef SOCK_CLOEXEC
  int fd = ::socket(address.value().family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
#else
  int fd = ::socket(address.value().family(), SOCK_STREAM, 0);
  if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
#endif
  if (fd < 0) return Error{ErrorCode::Unavailable, "Connexion imprimante impossible: " + systemText(errno)};
  Socket socket(fd);
  if (std::string failed = connectWithin(fd, address.value(), limits.connect); !failed.empty())
    return Error{ErrorCode::Unavailable, "Connexion imprimante impossible: " + failed};

  // Without the limit a stalled printer would hold the worker until the connection dies; the
  // job is still worth trying when the system refuses it.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limits.send);
  timeval sendLimit{};
  sendLimit.tv_sec = static_cast<time_t>(seconds.count());
  sendLimit.tv_usec = static_cast<suseconds_t>(std::chrono::duration_cast<std::chrono::microseconds>(limits.send - seconds).count());
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);

  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = net::sendWithoutSignal(fd, data.data() + sent, data.size() - sent);
    if (n < 0) {
      if (errno == EINTR) continue;
      // EAGAIN: the send limit passed with a printer that stopped taking the job.
      const int err = errno;
      if (err == EAGAIN || err == EWOULDBLOCK) return sendFailure("l'imprimante ne prend plus les données", ErrorCode::Timeout);
      return sendFailure(systemText(err));
    }
    if (n == 0) return sendFailure("envoi incomplet");
    sent += static_cast<std::size_t>(n);
  }
  return okStatus();  // the printer's answers, if any, are not read
}

}  // namespace vorena::printing
