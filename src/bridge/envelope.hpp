#pragma once
// The bridge's message format, the same for every transport: the script a window injects into
// its top frame, the call it posts ({key, cmd, args} as JSON text), the key check and the reply
// ({ok: value} or {err: {code, message}}). Immutable after construction; safe from any thread.
#include <string>
#include <string_view>

#include "bridge/args.hpp"
#include "base/result.hpp"

namespace vorena::bridge {

// Refusal texts; the UI shows them as they are.
inline constexpr const char* kCallRefused = "Appel refusé: seule la page de l'application peut appeler l'hôte";
inline constexpr const char* kCallWithoutCommand = "Appel invalide: nom de commande absent";

struct Call {
  std::string command;
  Json args;  // as posted; null or absent becomes {}
};

// `bytes` secure random bytes as lower-case hex. Throws when the system has no randomness.
std::string randomHexKey(std::size_t bytes = 32);

class Envelope {
 public:
  explicit Envelope(std::string key = randomHexKey());

  const std::string& key() const { return key_; }

  // Installed in the application's top frame only, before any page script. The key stays in
  // the script's closure: embedded pages can post to the handler but cannot sign a call.
  std::string script() const;

  // Constant-time comparison with the key.
  bool keyMatches(std::string_view given) const;

  // A call posted by a window. Refused (Forbidden) unless it carries the key and the window
  // says the top frame shows the application's own page; InvalidArgument without a command.
  Result<Call> open(std::string_view message, bool fromOwnPage) const;

  // The command and arguments of an already authenticated call body ({cmd, args}); the
  // arguments are moved out of `body`.
  static Result<Call> parseCall(Json body);

  // The reply text; invalid UTF-8 in texts is replaced rather than failing.
  static std::string reply(const Result<Json>& outcome);

 private:
  std::string key_;
};

}  // namespace vorena::bridge
