#pragma once
// One generic-password item per (service, account) in the user's default keychain.
// Implementations are thread-safe: commands on different workers use the same instance.
#include <string>

namespace vorena::platform {

struct KeychainStatus {
  enum class Code {
    Ok,
    NotFound,     // no such item: a normal answer, not a failure
    Unavailable,  // the keychain (or the item's handle) could not be reached at all
    Failed,       // reached, but the operation itself failed
  };
  Code code = Code::Ok;
  std::string message;  // the keychain's own text, for Unavailable and Failed

  bool ok() const { return code == Code::Ok; }
  static KeychainStatus success() { return {}; }
  static KeychainStatus notFound() { return {Code::NotFound, {}}; }
  static KeychainStatus unavailable(std::string m) { return {Code::Unavailable, std::move(m)}; }
  static KeychainStatus failed(std::string m) { return {Code::Failed, std::move(m)}; }
};

struct KeychainRead {
  KeychainStatus status;
  std::string secret;  // UTF-8 text; meaningful only when status.ok()
};

class Keychain {
 public:
  virtual ~Keychain() = default;
  virtual KeychainRead read(const std::string& service, const std::string& account) = 0;
  // Creates the item or replaces its secret.
  virtual KeychainStatus write(const std::string& service, const std::string& account, const std::string& secret) = 0;
  // NotFound when there was nothing to delete.
  virtual KeychainStatus remove(const std::string& service, const std::string& account) = 0;
};

}  // namespace vorena::platform
