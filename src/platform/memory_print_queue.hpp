#pragma once
// Print queues held in memory, for tests of what is built on the print queue: it records every
// job it takes and can be told to refuse them. Thread-safe.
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
    jobs_.push_back({printer, data});
    return okStatus();
  }
  std::vector<std::string> listQueues() override {
    std::lock_guard lock(mutex_);
    return queues_;
  }

  void setQueues(std::vector<std::string> names) {
    std::lock_guard lock(mutex_);
    queues_ = std::move(names);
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
  std::vector<std::string> queues_;
  std::vector<Job> jobs_;
  std::optional<Error> failure_;
};

}  // namespace vorena::platform
