#include "auth/pkce.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace vorena::auth {

std::string base64Url(const unsigned char* data, std::size_t size) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((size * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], alphabet[v & 63]};
  }
  if (size - i == 1) {
    unsigned v = data[i] << 16;
    out += {alphabet[v >> 18], alphabet[(v >> 12) & 63]};
  } else if (size - i == 2) {
    unsigned v = (data[i] << 16) | (data[i + 1] << 8);
    out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63]};
  }
  return out;
}

std::string base64Url(std::string_view bytes) {
  return base64Url(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string randomBase64Url(std::size_t count) {
  std::vector<unsigned char> raw(count);
  // OpenSSL keeps a per-thread generator seeded from the operating system.
  if (RAND_priv_bytes(raw.data(), static_cast<int>(count)) != 1)
    throw std::runtime_error("générateur aléatoire indisponible");
  std::string out = base64Url(raw.data(), raw.size());
  OPENSSL_cleanse(raw.data(), raw.size());
  return out;
}

std::string s256Challenge(std::string_view verifier) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(verifier.data(), verifier.size(), digest, &len, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 indisponible");
  return base64Url(digest, len);
}

PkceSecrets generatePkce() {
  PkceSecrets s;
  s.verifier = randomBase64Url(48);
  s.challenge = s256Challenge(s.verifier);
  s.state = randomBase64Url(24);
  return s;
}

}  // namespace vorena::auth
