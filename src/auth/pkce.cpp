/*
 * Draws one sign-in attempt's random strings from OpenSSL and hashes the verifier into its
 * challenge; a failure in OpenSSL is thrown.
 */
#include "auth/pkce.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

#include "base/text.hpp"

namespace vorena::auth {

std::string randomBase64Url(std::size_t count) {
  std::vector<unsigned char> raw(count);
  // OpenSSL keeps a per-thread generator seeded from the operating system.
  if (RAND_priv_bytes(raw.data(), static_cast<int>(count)) != 1)
    throw std::runtime_error("générateur aléatoire indisponible");
  std::string out = text::base64UrlEncode(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
  // Wiped before the vector frees its memory; unlike a plain memset, this call is not optimised
  // away.
  OPENSSL_cleanse(raw.data(), raw.size());
  return out;
}

std::string s256Challenge(std::string_view verifier) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(verifier.data(), verifier.size(), digest, &len, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 indisponible");
  return text::base64UrlEncode(std::string_view(reinterpret_cast<const char*>(digest), len));
}

PkceSecrets generatePkce() {
  PkceSecrets s;
  // Base64url without padding turns 48 bytes into 64 characters and the 32-byte digest into 43.
  // The challenge hashes the verifier's text, not the raw bytes behind it.
  s.verifier = randomBase64Url(48);
  s.challenge = s256Challenge(s.verifier);
  s.state = randomBase64Url(24);
  return s;
}

}  // namespace vorena::auth
