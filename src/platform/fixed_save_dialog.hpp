#pragma once
// A save dialog that shows nothing, for tests and the test harnesses: it answers a configured
// path at once, or that the user cancelled, or a configured failure, and records every request.
// `done` runs on the calling thread, before `chooseSavePath` returns. Thread-safe.
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/save_dialog.hpp"

namespace vorena::platform {

class FixedSaveDialog final : public SaveDialog {
 public:
  // nullopt: every request is cancelled.
  explicit FixedSaveDialog(std::optional<std::filesystem::path> answer = std::nullopt) : answer_(std::move(answer)) {}

  // The path in VORENA_SAVE_DIALOG_FILE; unset or empty: the user cancels.
  static std::optional<std::filesystem::path> answerFromEnvironment() {
    const char* file = std::getenv("VORENA_SAVE_DIALOG_FILE");
    if (!file || !*file) return std::nullopt;
    return std::filesystem::path(file);
  }

  void chooseSavePath(SaveRequest request, SavePathDone done) override {
    Result<std::optional<std::filesystem::path>> answer = std::optional<std::filesystem::path>();
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(std::move(request));
      answer = failure_ ? Result<std::optional<std::filesystem::path>>(*failure_) : answer_;
    }
    done(std::move(answer));
  }

  void answer(std::optional<std::filesystem::path> path) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(path);
    failure_.reset();
  }
  void fail(Error failure) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
  }
  std::vector<SaveRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> answer_;
  std::optional<Error> failure_;
  std::vector<SaveRequest> requests_;
};

}  // namespace vorena::platform
