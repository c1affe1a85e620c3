#pragma once
// A keychain held in memory, for tests of everything built on top of the keychain. It can be
// told to fail a given operation, for every account or for one. Thread-safe.
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "platform/keychain.hpp"

namespace vorena::platform {

class MemoryKeychain final : public Keychain {
 public:
  enum class Op { Read, Write, Remove };

  Result<std::string> read(const std::string& service, const std::string& account) override;
  Status write(const std::string& service, const std::string& account, const std::string& secret) override;
  Status remove(const std::string& service, const std::string& account) override;

  // From now on `op` answers `failure` (Unavailable or Failed); an empty account means all.
  void failOn(Op op, Error failure, const std::string& account = "");
  void stopFailing();

  // Direct access, bypassing any failure setting.
  std::optional<std::string> get(const std::string& service, const std::string& account) const;
  void put(const std::string& service, const std::string& account, const std::string& secret);
  std::set<std::string> accounts(const std::string& service) const;
  // Operations served so far (failed ones included), by kind.
  int count(Op op) const;

 private:
  std::optional<Error> failureFor(Op op, const std::string& account) const;

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> items_;
  std::map<std::pair<Op, std::string>, Error> failures_;
  std::map<Op, int> counts_;
};

}  // namespace vorena::platform
