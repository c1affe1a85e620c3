#pragma once
// The keychain over the Secret Service (libsecret): items of the default collection,
// addressed by "service" and "account" attributes. Thread-safe; each call blocks on the session
// bus, so call it from worker threads.
#include "platform/keychain.hpp"

namespace vorena::platform {

class SecretServiceKeychain final : public Keychain {
 public:
  Result<std::string> read(const std::string& service, const std::string& account) override;
  Status write(const std::string& service, const std::string& account, const std::string& secret) override;
  Status remove(const std::string& service, const std::string& account) override;
};

}  // namespace vorena::platform
