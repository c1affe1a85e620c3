#pragma once
// Per-attempt secrets of a sign-in (RFC 7636, S256). Never stored, never logged. Safe from any
// thread; the generators throw only when the system has no secure randomness.
#include <cstddef>
#include <string>
#include <string_view>

namespace vorena::auth {

// `count` bytes from the operating system's secure generator, base64url-encoded.
std::string randomBase64Url(std::size_t count);

std::string s256Challenge(std::string_view verifier);

struct PkceSecrets {
  std::string verifier;   // 64 characters
  std::string challenge;  // 43 characters
  std::string state;      // 32 characters
};

PkceSecrets generatePkce();

}  // namespace vorena::auth
