#pragma once
// A bare TCP client for talking to the sign-in listener byte by byte, as browsers and
// misbehaving clients do.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace vorena::test {

// Blocking socket to 127.0.0.1:port (AF_INET) or [::1]:port (AF_INET6) with 5-second send and
// receive limits; -1 when refused.
// 127.0.0.1:port (AF_INET) or [::1]:port (AF_INET6).
struct LoopbackAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

inline LoopbackAddress loopbackAddress(int family, std::uint16_t port) {
  LoopbackAddress a;
  if (family == AF_INET6) {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(a.storage);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    v6.sin6_addr = in6addr_loopback;
    a.length = sizeof v6;
  } else {
    auto& v4 = reinterpret_cast<sockaddr_in&>(a.storage);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.length = sizeof v4;
  }
  return a;
}

inline int connectLoopback(std::uint16_t port, int family = AF_INET) {
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  const LoopbackAddress to = loopbackAddress(family, port);
  if (::connect(fd, to.get(), to.length) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

inline bool sendBytes(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Everything until the peer closes (or the receive limit passes).
inline std::string readToEnd(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// Sends `bytes` on a new connection and returns the whole answer ("" when refused).
inline std::string rawExchange(std::uint16_t port, std::string_view bytes, int family = AF_INET) {
  int fd = connectLoopback(port, family);
  if (fd < 0) return {};
  sendBytes(fd, bytes);
  std::string answer = readToEnd(fd);
  ::close(fd);
  return answer;
}

inline std::string getRequest(std::string_view target, std::string_view method = "GET") {
  return std::string(method) + " " + std::string(target) +
         " HTTP/1.1\r\nHost: localhost:8462\r\nUser-Agent: test\r\nAccept: */*\r\n\r\n";
}

struct RawResponse {
  int status = 0;
  std::string statusLine;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

inline RawResponse parseRawResponse(const std::string& text) {
  RawResponse r;
  auto headEnd = text.find("\r\n\r\n");
  if (headEnd == std::string::npos) return r;
  std::string head = text.substr(0, headEnd);
  r.body = text.substr(headEnd + 4);
  auto lineEnd = head.find("\r\n");
  r.statusLine = head.substr(0, lineEnd);
  if (r.statusLine.size() >= 12) r.status = std::stoi(r.statusLine.substr(9, 3));
  std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
  while (pos < head.size()) {
    auto end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      r.headers[name] = value;
    }
    pos = end + 2;
  }
  return r;
}

// A socket listening on the loopback of `family` (IPv6 only on [::1]) at `port`; -1 when the
// port is taken there.
inline int listenOnLoopback(int family, std::uint16_t port) {
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  const LoopbackAddress at = loopbackAddress(family, port);
  if (::bind(fd, at.get(), at.length) != 0 ||
      ::listen(fd, 16) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A port nobody listens on right now.
inline std::uint16_t freeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace vorena::test
