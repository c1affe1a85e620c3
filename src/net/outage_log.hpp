#pragma once
// The platform's outages as the host's own requests see them, for support: one log line when a
// request gets no answer (unreachable, timed out), one when an answer comes again, nothing for
// the requests in between. Thread-safe (one atomic); the logger may be null.
#include <atomic>
#include <memory>
#include <string>

#include <spdlog/logger.h>

#include "base/result.hpp"

namespace vorena::net {

class OutageLog {
 public:
  explicit OutageLog(std::shared_ptr<spdlog::logger> log) : log_(std::move(log)) {}

  // After a request to `origin` (an address without credentials): `failure` is what it ended
  // with, or null; any failure but an `unreachable` one means the platform answered.
  void record(const std::string& origin, const Error* failure);

  // Whether the failure says that nothing answered at all.
  static bool unreachable(const Error& failure) {
    return failure.code == ErrorCode::Unavailable || failure.code == ErrorCode::Timeout;
  }

 private:
  std::shared_ptr<spdlog::logger> log_;
  std::atomic<bool> down_{false};
};

}  // namespace vorena::net
