#pragma once
// Minisign signatures checked with libsodium: the legacy form ("Ed": Ed25519 over the file) and
// the pre-hashed one ("ED": Ed25519 over the file's BLAKE2b-512), and in both the global
// signature that binds the trusted comment to the file's signature.
#include <string>
#include <string_view>

#include "bridge/result.hpp"

namespace vorena::updater {

// `publicKey`: Base64 of the two-line public key file (comment line, key line).
// `signature`: Base64 of the signature file (four lines).
// Fails when either cannot be decoded, the key ids differ, or a signature does not verify.
Status verifyMinisign(std::string_view data, const std::string& signature, const std::string& publicKey);

}  // namespace vorena::updater
