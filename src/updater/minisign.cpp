/*
 * Decides whether an update archive matches the application's public key setting. Both public
 * functions go through readSignature(), which decodes the key and the signature file, compares
 * their key ids and verifies the trusted comment; verifyMinisign() then adds the one check that
 * needs the archive itself. No comment is handed out before that shared step has passed. The only
 * state kept between calls is the result of libsodium's initialisation.
 */
#include "updater/minisign.hpp"

#include <sodium.h>

#include <array>
#include <cctype>
#include <optional>
#include <sstream>
#include <vector>

namespace vorena::updater {

namespace {

constexpr size_t kKeyIdBytes = 8;

std::optional<std::string> base64(std::string_view text) {
  // Standard alphabet, padding required; whitespace around the text tolerated.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  // Decoding never yields more bytes than there are characters, so the text's length is room
  // enough.
  std::string out(text.size(), '\0');
  size_t len = 0;
  // With no ignored characters and no end pointer, a line break inside the text or anything after
  // the padding fails the whole decode.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Files with CRLF line ends read the same. Blank lines are kept, so that fixed positions such
    // as ls[1] do not shift.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

struct PublicKey {
  std::string keyId;
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

Result<PublicKey> readPublicKey(const std::string& setting) {
  auto text = base64(setting);
  if (!text) return Error{ErrorCode::Failed, "the updater public key is not valid Base64"};
  auto ls = lines(*text);
  if (ls.size() < 2) return Error{ErrorCode::Failed, "the updater public key is not a Minisign public key"};
  auto raw = base64(ls[1]);
  // The key line is 2 bytes of algorithm, 8 of key id and 32 of key, 42 in all. The exact size is
  // tested first because the cuts below rely on it.
  if (!raw || raw->size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES || raw->substr(0, 2) != "Ed")
    return Error{ErrorCode::Failed, "the updater public key is not a Minisign public key"};
  PublicKey pk;
  pk.keyId = raw->substr(2, kKeyIdBytes);
  std::copy(raw->begin() + 2 + kKeyIdBytes, raw->end(), pk.key.begin());
  return pk;
}

bool verified(const std::string& sig, std::string_view message, const PublicKey& pk) {
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.data()),
                                     reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                     pk.key.data()) == 0;
}

// A signature file read and its trusted comment verified: all that can be checked without the file.
struct Signature {
  PublicKey key;
  std::string algorithm;  // "Ed" or "ED"
  std::string sig;        // the file's signature
  std::string comment;    // the trusted comment, verified
};

Result<Signature> readSignature(const std::string& signature, const std::string& publicKey) {
  // Runs on the first call only; concurrent first callers wait for it, and a failure is remembered
  // for later calls.
  static const bool ready = sodium_init() >= 0;
  if (!ready) return Error{ErrorCode::Failed, "libsodium could not be initialised"};
  auto pk = readPublicKey(publicKey);
  if (!pk) return pk.failure();

  auto text = base64(signature);
  if (!text) return Error{ErrorCode::Forbidden, "the signature is not valid Base64"};
  auto ls = lines(*text);
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (ls.size() < 4 || ls[2].rfind(kTrusted, 0) != 0) return Error{ErrorCode::Forbidden, "the signature is not a Minisign signature"};
  auto raw = base64(ls[1]);
  auto global = base64(ls[3]);
  // 2 + 8 + 64 = 74 bytes for the file's signature line, and 64 for the global one, which has no
  // header.
  if (!raw || raw->size() != 2 + kKeyIdBytes + crypto_sign_BYTES || !global || global->size() != crypto_sign_BYTES)
    return Error{ErrorCode::Forbidden, "the signature is not a Minisign signature"};
  Signature s{pk.value(), raw->substr(0, 2), raw->substr(2 + kKeyIdBytes), ls[2].substr(kTrusted.size())};
  if (s.algorithm != "Ed" && s.algorithm != "ED") return Error{ErrorCode::Forbidden, "unsupported signature algorithm"};
  // The id only serves to report a wrong key distinctly; the proof is the signature check below.
  if (raw->substr(2, kKeyIdBytes) != s.key.keyId)
    return Error{ErrorCode::Forbidden, "the signature was made with another key than the updater's public key"};
  // The signed message is the 64 signature bytes followed by the comment without its prefix, so a
  // comment taken from another file's signature does not verify.
  if (!verified(*global, s.sig + s.comment, s.key)) return Error{ErrorCode::Forbidden, "the trusted comment's signature is not valid"};
  return s;
}

}  // namespace

Result<std::string> trustedComment(const std::string& signature, const std::string& publicKey) {
  auto s = readSignature(signature, publicKey);
  if (!s) return s.failure();
  return std::move(s.value().comment);
}

Status verifyMinisign(std::string_view data, const std::string& signature, const std::string& publicKey) {
  auto read = readSignature(signature, publicKey);
  if (!read) return read.failure();
  const Signature& s = read.value();
  bool ok = false;
  if (s.algorithm == "ED") {
    // The full 64 bytes are needed: BLAKE2b's output length is part of the hash, so a shorter
    // digest would not be a prefix of the signed one.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                       nullptr, 0);
    ok = verified(s.sig, std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()), s.key);
  } else {
    ok = verified(s.sig, data, s.key);
  }
  if (!ok) return Error{ErrorCode::Forbidden, "the signature does not match the update archive"};
  return okStatus();
}

}  // namespace vorena::updater
