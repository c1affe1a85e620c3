#pragma once
// Whose program is at the other end of a loopback TCP connection. The sign-in listener answers
// only the user's own programs: any account on the machine can connect to a loopback port.
// Implementations are thread-safe and keep no state between calls.
#include <array>
#include <cstdint>

namespace vorena::platform {

// An IPv4 address is held in its IPv4-mapped IPv6 form (::ffff:a.b.c.d), so that one value
// names the same end whether the kernel lists it as IPv4 or as IPv6.
struct TcpEndpoint {
  std::array<std::uint8_t, 16> address{};
  std::uint16_t port = 0;
  bool operator==(const TcpEndpoint&) const = default;
};

// Both ends of one connection accepted by this process.
struct TcpConnection {
  TcpEndpoint local;  // this process's end
  TcpEndpoint peer;   // the other program's end, on this machine
};

class SocketOwners {
 public:
  virtual ~SocketOwners() = default;
  // True only when the socket at `connection.peer` was made by this process's own user. An
  // owner that cannot be told (the socket is gone, the system's table cannot be read, several
  // candidates) is not the user.
  virtual bool peerIsOwnUser(const TcpConnection& connection) = 0;
};

}  // namespace vorena::platform
