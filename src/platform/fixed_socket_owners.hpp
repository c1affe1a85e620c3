#pragma once
// Socket owners for tests and harnesses: every peer is the user's, or none is, as set; records
// each connection asked about. Thread-safe.
#include <mutex>
#include <vector>

#include "platform/socket_owner.hpp"

namespace vorena::platform {

class FixedSocketOwners final : public SocketOwners {
 public:
  explicit FixedSocketOwners(bool ownUser = true) : ownUser_(ownUser) {}

  bool peerIsOwnUser(const TcpConnection& connection) override {
    std::lock_guard lock(mutex_);
    asked_.push_back(connection);
    return ownUser_;
  }
  void answer(bool ownUser) {
    std::lock_guard lock(mutex_);
    ownUser_ = ownUser;
  }
  std::vector<TcpConnection> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  mutable std::mutex mutex_;
  bool ownUser_;
  std::vector<TcpConnection> asked_;
};

}  // namespace vorena::platform
