#pragma once
// The signed-in session, kept only in the keychain: its JSON record, and the store that
// trims it, cuts it into chunks and reads it back. Nothing is cached between calls. The record
// functions are pure; the store blocks on the keychain, so it runs on worker threads only.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge/args.hpp"
#include "base/result.hpp"
#include "platform/keychain.hpp"

namespace vorena::auth {

using Json = bridge::Json;

struct StoredSession {
  std::string accessToken;
  std::string tokenType;
  std::optional<std::string> scope;
  std::optional<std::uint64_t> expiresAt;
  Json user;  // null when none

  bool operator==(const StoredSession&) const = default;
};

// Compact JSON, keys in record order, null for absent values.
std::string encodeSession(const StoredSession& session);
// Strict: a repeated key, a missing or mistyped field, or trailing text gives nullopt.
std::optional<StoredSession> decodeSession(const std::string& text);

// Length in UTF-16 code units of valid UTF-8 text.
std::size_t utf16Length(const std::string& utf8);

inline constexpr std::size_t kTrimAbove = 2400;
inline constexpr std::size_t kPieceUnits = 1013;
inline constexpr std::size_t kMaxChunks = 16;

// The record as save() writes it: the profile reduced, then dropped, while too long.
std::string fitSessionText(const StoredSession& session);
// Consecutive slices of at most `maxUnits` UTF-16 units, cut between characters.
std::vector<std::string> cutIntoPieces(const std::string& utf8, std::size_t maxUnits = kPieceUnits);

inline constexpr const char* kKeychainService = "com.vorena.desktop";
// "oauth_session" for chunk 0, "oauth_session.<k>" for the others.
std::string chunkAccount(std::size_t chunk);

// Errors keep the keychain's code: "Trousseau indisponible: …" (Unavailable) when it cannot be
// reached, else the step's French prefix before the keychain's text.
class SessionStore {
 public:
  explicit SessionStore(platform::Keychain& keychain) : keychain_(keychain) {}

  Status save(const StoredSession& session);
  // nullopt: no session (never stored, or found broken and deleted).
  Result<std::optional<StoredSession>> load();
  Status clear();

 private:
  platform::Keychain& keychain_;
};

}  // namespace vorena::auth
