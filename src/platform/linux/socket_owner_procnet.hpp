#pragma once
// Socket owners on Linux: the kernel lists every TCP socket of the network namespace, with the
// user id that made it, in /proc/net/tcp and /proc/net/tcp6, readable by every account.
// Thread-safe; each question reads the tables afresh.
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/socket_owner.hpp"

namespace vorena::platform {

// The user id of the one socket in `table` (lines of /proc/net/tcp and/or /proc/net/tcp6)
// whose local end is `connection.peer` and whose remote end is `connection.local`. Nothing when
// no live socket matches, or when matches disagree. Lines that are not socket entries, and
// entries with no owner of their own (inode 0: time-wait, half-open, orphaned), are skipped.
std::optional<std::uint32_t> socketOwnerIn(std::string_view table, const TcpConnection& connection);

class ProcNetSocketOwners final : public SocketOwners {
 public:
  // Compared with this process's effective user id, which made the listener's sockets.
  bool peerIsOwnUser(const TcpConnection& connection) override;
};

}  // namespace vorena::platform
