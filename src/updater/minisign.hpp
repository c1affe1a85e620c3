#pragma once
// Minisign signatures checked with libsodium: the legacy form ("Ed": Ed25519 over the file) and
// the pre-hashed one ("ED": Ed25519 over the file's BLAKE2b-512), and in both the global
// signature that binds the trusted comment to the file's signature.
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vorena::updater {

// Pure functions; any thread.
// `publicKey`: Base64 of the two-line public key file (comment line, key line).
// `signature`: Base64 of the signature file (four lines).

// The signature's trusted comment, once the global signature binding it to the file's signature
// verifies; needs no file, so that what it names can be judged before downloading.
// Fails when either cannot be decoded, the key ids differ, or the global signature does not verify:
// Forbidden for the signature, Failed for the public key (the application's own setting).
Result<std::string> trustedComment(const std::string& signature, const std::string& publicKey);

// As trustedComment(), and the file's signature must verify over `data`.
Status verifyMinisign(std::string_view data, const std::string& signature, const std::string& publicKey);

}  // namespace vorena::updater
