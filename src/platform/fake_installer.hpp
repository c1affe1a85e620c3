#pragma once
// An installer for tests of the updater's install path: it stages beside the application folder
// and swaps by renames, like a real one, and it can be told that the user lacks the rights to
// the folder, whether an elevation is granted, that the swap fails, and that a package manager
// owns the folder. Its calls are recorded in order. Thread-safe.
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/installer.hpp"

namespace vorena::platform {

class FakeInstaller final : public Installer {
 public:
  enum class Call { Stage, Swap, Elevate };

  Result<std::filesystem::path> stage(const InstallLocation& place) override {
    std::lock_guard lock(mutex_);
    calls_.push_back(Call::Stage);
    if (needsElevation_ && !elevated_) return Error{ErrorCode::Forbidden, "dossier réservé à l'administrateur"};
    std::filesystem::path staging = place.folder;
    staging += ".staged-" + std::to_string(++staged_);
    std::error_code ec;
    if (!std::filesystem::create_directory(staging, ec)) return Error{ErrorCode::Failed, "préparation impossible"};
    return staging;
  }

  Status swap(const InstallLocation& place, const StagedUpdate& update,
              const std::filesystem::path& previous) override {
    std::lock_guard lock(mutex_);
    calls_.push_back(Call::Swap);
    handedSignature_ = update.signature;
    if (swapFailure_) return *swapFailure_;
    std::error_code ec;
    std::filesystem::remove_all(previous, ec);
    std::filesystem::rename(place.folder, previous, ec);
    if (!ec) std::filesystem::rename(update.fresh, place.folder, ec);
    if (ec) return Error{ErrorCode::Failed, "échange impossible: " + ec.message()};
    return okStatus();
  }

  Status elevate(const InstallLocation&) override {
    std::lock_guard lock(mutex_);
    calls_.push_back(Call::Elevate);
    if (elevationRefusal_) return *elevationRefusal_;
    elevated_ = true;
    return okStatus();
  }

  bool packageManaged(const InstallLocation&) override {
    std::lock_guard lock(mutex_);
    return packageManaged_;
  }

  void markPackageManaged() {
    std::lock_guard lock(mutex_);
    packageManaged_ = true;
  }
  // From now on staging is Forbidden until an elevation is granted.
  void requireElevation() {
    std::lock_guard lock(mutex_);
    needsElevation_ = true;
  }
  // Elevations answer `refusal` instead of being granted.
  void refuseElevation(Error refusal) {
    std::lock_guard lock(mutex_);
    elevationRefusal_ = std::move(refusal);
  }
  // Swaps answer `failure` and change nothing.
  void failSwap(Error failure) {
    std::lock_guard lock(mutex_);
    swapFailure_ = std::move(failure);
  }
  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // The signature the last swap was handed.
  std::string handedSignature() const {
    std::lock_guard lock(mutex_);
    return handedSignature_;
  }

 private:
  mutable std::mutex mutex_;
  bool needsElevation_ = false;
  bool elevated_ = false;
  bool packageManaged_ = false;
  int staged_ = 0;
  std::optional<Error> elevationRefusal_;
  std::optional<Error> swapFailure_;
  std::vector<Call> calls_;
  std::string handedSignature_;
};

}  // namespace vorena::platform
