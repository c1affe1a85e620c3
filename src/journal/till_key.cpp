/*
 * Signs text with the till's key and checks such signatures. Both public methods fetch the secret
 * through secretKey(), which reads the keychain on each call and caches nothing, and wipe their
 * copy once the public key or signature is derived. The mutex covers the read and the first write
 * together, so two threads that find no key cannot each store one. signatureHolds needs neither
 * the keychain nor the lock.
 */
#include "journal/till_key.hpp"

#include <cstdio>
#include <optional>

#include <sodium.h>

namespace vorena::journal {

namespace {

constexpr const char* kUnreadableKey =
    "La clé de signature de la caisse enregistrée dans le trousseau est illisible : les clôtures ne peuvent pas être signées.";

bool sodiumReady() {
  // sodium_init gives 1 when the library is already initialised, so only a negative result is a
  // failure. The static keeps the first answer, failure included, for the life of the process.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

Error keychainFailure(const char* what, const Error& cause) {
  if (cause.code == ErrorCode::Unavailable)
    return Error{ErrorCode::Unavailable, std::string("Trousseau indisponible : ") + what};
  return Error{cause.code, what};
}

// libsodium lays a secret key out as the 32-byte seed followed by the 32-byte public key, so the
// tail is the public key. Relies on the full length that secretKey() returns.
PublicKey publicOf(const std::string& secret) {
  std::string raw = secret.substr(crypto_sign_SEEDBYTES);
  return PublicKey{toBase64(raw), fingerprintOf(raw)};
}

}  // namespace

std::string toBase64(const std::string& bytes) {
  // The encoded length counts a NUL: 32 bytes need 45 here and leave 44 characters.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

std::optional<std::string> fromBase64(const std::string& text) {
  // Decoding never yields more bytes than there are characters, so this is room enough; `length`
  // then cuts it, 44 characters with one pad giving 32 bytes.
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, sodium_base642bin succeeds even when it stops at a foreign character.
  // Comparing `end` with the end of the text is what refuses trailing characters.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

std::string fingerprintOf(const std::string& rawPublicKey) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(rawPublicKey.data()), rawPublicKey.size());
  std::string out;
  char hex[3];
  for (int i = 0; i < 8; ++i) {
    // A space before bytes 2, 4 and 6 makes four groups of four digits, 19 characters in all.
    if (i && i % 2 == 0) out += ' ';
    std::snprintf(hex, sizeof hex, "%02X", digest[i]);
    out += hex;
  }
  return out;
}

bool signatureHolds(const std::string& text, const std::string& signature, const std::string& publicKey) {
  if (!sodiumReady()) return false;
  auto sig = fromBase64(signature);
  auto key = fromBase64(publicKey);
  // The verify call takes no length for the signature or the key, so a shorter one would be read
  // past its end.
  if (!sig || !key || sig->size() != crypto_sign_BYTES || key->size() != crypto_sign_PUBLICKEYBYTES) return false;
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig->data()),
                                     reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                     reinterpret_cast<const unsigned char*>(key->data())) == 0;
}

Result<std::string> TillKey::secretKey() {
  if (!sodiumReady()) return Error{ErrorCode::Unavailable, "Signature indisponible : la bibliothèque de chiffrement n'a pas démarré."};
  std::lock_guard lock(mutex_);
  Result<std::string> stored = keychain_.read(kKeychainService, kSigningKeyAccount);
  if (stored) {
    auto secret = fromBase64(stored.value());
    // The base64 text reveals the key as much as the raw bytes do, so it is wiped before any of
    // the returns below.
    sodium_memzero(stored.value().data(), stored.value().size());
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    // The stored key must be whole: its second half is the public key its seed gives.
    if (!secret || secret->size() != crypto_sign_SECRETKEYBYTES ||
        crypto_sign_ed25519_sk_to_pk(pk, reinterpret_cast<const unsigned char*>(secret->data())) != 0)
      return Error{ErrorCode::Failed, kUnreadableKey};
    // crypto_sign_ed25519_sk_to_pk only copies the stored second half, so the pair is derived
    // again from the seed: if the halves do not belong together, the two public keys differ.
    unsigned char again[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(again, sk, reinterpret_cast<const unsigned char*>(secret->data()));
    sodium_memzero(sk, sizeof sk);
    if (sodium_memcmp(again, pk, sizeof pk) != 0) return Error{ErrorCode::Failed, kUnreadableKey};
    return std::move(*secret);
  }
  // Only a keychain that answers "no such item" gets a new key; one that cannot be read keeps its own.
  if (stored.code() != ErrorCode::NotFound)
    return keychainFailure("la clé de signature de la caisse ne peut pas être lue.", stored.failure());
  std::string secret(crypto_sign_SECRETKEYBYTES, '\0');
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  crypto_sign_keypair(pk, reinterpret_cast<unsigned char*>(secret.data()));
  std::string encoded = toBase64(secret);
  // The new key is returned only once it is stored; otherwise a closing could be signed with a key
  // that the next call no longer finds.
  Status written = keychain_.write(kKeychainService, kSigningKeyAccount, encoded);
  sodium_memzero(encoded.data(), encoded.size());
  if (!written) {
    sodium_memzero(secret.data(), secret.size());
    return keychainFailure("la clé de signature de la caisse ne peut pas être enregistrée.", written.failure());
  }
  return secret;
}

Result<PublicKey> TillKey::publicKey() {
  auto secret = secretKey();
  if (!secret) return secret.failure();
  PublicKey key = publicOf(secret.value());
  sodium_memzero(secret.value().data(), secret.value().size());
  return key;
}

Result<Signed> TillKey::sign(const std::string& text) {
  auto secret = secretKey();
  if (!secret) return secret.failure();
  std::string sig(crypto_sign_BYTES, '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                       reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                       reinterpret_cast<const unsigned char*>(secret.value().data()));
  // publicOf reads the secret, so this comes before the wipe.
  Signed out{toBase64(sig), publicOf(secret.value())};
  sodium_memzero(secret.value().data(), secret.value().size());
  return out;
}

}  // namespace vorena::journal
