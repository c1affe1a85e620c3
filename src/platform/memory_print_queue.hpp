#pragma once
// Print queues held in memory, for tests of what is built on the print queue: it records every
// job it takes and can be told to refuse them. Until it is given its queues it takes every job;
// once given them it refuses, as CUPS's lp does in the C locale, a job for a queue it lacks or
// for the default when it has none. Thread-safe.
#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/print_queue.hpp"

namespace vorena::platform {

class MemoryPrintQueue final : public PrintQueue {
 public:
  struct Job {
    std::optional<std::string> printer;  // as the caller named it
    std::vector<std::uint8_t> data;
  };

  Status submitRaw(const std::optional<std::string>& printer, const std::vector<std::uint8_t>& data) override {
    std::lock_guard lock(mutex_);
    if (failure_) return *failure_;
    if (known_) {
      const bool named = printer && !printer->empty();
      if (!named && !defaultQueue_) return Error{ErrorCode::Failed, "Impression refusée: lp: Error - No default destination."};
      if (named && std::find(queues_.begin(), queues_.end(), *printer) == queues_.end())
        return Error{ErrorCode::Failed, "Impression refusée: lp: Error - The printer or class does not exist."};
    }
    jobs_.push_back({printer, data});
    return okStatus();
  }
  std::vector<std::string> listQueues() override {
    std::lock_guard lock(mutex_);
    return queues_;
  }

  // The system's queues from now on, and its default destination among them (none: no default).
  void setQueues(std::vector<std::string> names, std::optional<std::string> defaultQueue = std::nullopt) {
    std::lock_guard lock(mutex_);
    queues_ = std::move(names);
    defaultQueue_ = std::move(defaultQueue);
    known_ = true;
  }
  // From now on every job is refused with `failure` and not recorded.
  void failWith(Error failure) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
  }
  void stopFailing() {
    std::lock_guard lock(mutex_);
    failure_.reset();
  }
  // The jobs taken so far, in order.
  std::vector<Job> jobs() const {
    std::lock_guard lock(mutex_);
    return jobs_;
  }

 private:
  mutable std::mutex mutex_;
  bool known_ = false;
  std::vector<std::string> queues_;
  std::optional<std::string> defaultQueue_;
  std::vector<Job> jobs_;
  std::optional<Error> failure_;
};

}  // namespace vorena::platform
