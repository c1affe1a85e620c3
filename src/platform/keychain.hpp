#pragma once
// One generic-password item per (service, account) in the user's default keychain.
// Implementations are thread-safe: commands on different workers use the same instance.
// Errors carry the keychain's own text: NotFound when there is no such item (a normal answer,
// not a failure: its text is never shown), Unavailable when the keychain (or the item's handle)
// cannot be reached at all, Failed when it was reached but the operation itself failed.
#include <string>

#include "base/result.hpp"

namespace vorena::platform {

// The answer for an item that is not there.
inline Error keychainItemMissing() { return Error{ErrorCode::NotFound, "aucun élément de ce nom dans le trousseau"}; }

class Keychain {
 public:
  virtual ~Keychain() = default;
  // The secret, UTF-8 text.
  virtual Result<std::string> read(const std::string& service, const std::string& account) = 0;
  // Creates the item or replaces its secret.
  virtual Status write(const std::string& service, const std::string& account, const std::string& secret) = 0;
  // NotFound when there was nothing to delete.
  virtual Status remove(const std::string& service, const std::string& account) = 0;
};

}  // namespace vorena::platform
