#pragma once
// The till's Ed25519 signing key: made at first use and kept in the keychain under an account of
// its own, which signing out never removes (auth/session.cpp removes only "oauth_session*"). A
// lost key cannot be made again: closings already signed keep their public key, later ones carry
// the new one. Thread-safe: one instance serves every worker, and two first uses make one key.
#include <mutex>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "platform/keychain.hpp"

namespace vorena::journal {

inline constexpr const char* kKeychainService = "com.vorena.desktop";
inline constexpr const char* kSigningKeyAccount = "fiscal_journal_signing_key";

struct PublicKey {
  std::string base64;       // the 32 bytes
  std::string fingerprint;  // "3F2A 9C01 B7E4 5D68": the first 8 bytes of SHA-256(key)
};

struct Signed {
  std::string signature;  // base64 of the 64-byte detached signature
  PublicKey key;
};

class TillKey {
 public:
  explicit TillKey(platform::Keychain& keychain) : keychain_(keychain) {}

  // Errors: Unavailable when the keychain cannot be reached, Failed when the stored key is not
  // one (never replaced: that would change the till's key behind the user's back).
  Result<PublicKey> publicKey();
  Result<Signed> sign(const std::string& text);

 private:
  // The 64-byte secret key (seed and public key), made and stored when there is none.
  Result<std::string> secretKey();

  platform::Keychain& keychain_;
  std::mutex mutex_;
};

// The fingerprint of a raw 32-byte public key.
std::string fingerprintOf(const std::string& rawPublicKey);
// Standard base64 with padding, and back (nullopt on anything else).
std::string toBase64(const std::string& bytes);
std::optional<std::string> fromBase64(const std::string& text);
// Whether `signature` (base64) is `publicKey`'s (base64) Ed25519 signature of `text`.
bool signatureHolds(const std::string& text, const std::string& signature, const std::string& publicKey);

}  // namespace vorena::journal
