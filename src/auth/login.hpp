#pragma once
// auth_login: browser sign-in with PKCE through the loopback listener, then the token, the
// profile and the stored session. Runs on one worker of the blocking pool.
#include <chrono>
#include <string>

#include "auth/callback_listener.hpp"
#include "bridge/args.hpp"
#include "base/result.hpp"
#include "platform/browser.hpp"
#include "platform/keychain.hpp"

namespace vorena::auth {

struct LoginParams {
  std::string appUrl;
  std::string apiUrl;
  std::string clientId;
  std::string redirectUri;
  std::string scope;

  // What is wrong with a `params` object (a missing or non-text field), or empty.
  static std::string problemIn(const bridge::Json& params);
  // From a `params` object without problem.
  static LoginParams fromJson(const bridge::Json& params);
};

struct LoginSettings {
  ListenerOptions listener;  // 127.0.0.1:8462
  std::chrono::milliseconds wait{std::chrono::seconds(300)};
};

// The answer, 400, to a callback that is not the attempt's own (no or another state, or an
// address that cannot be read); the attempt goes on waiting for its own until the deadline.
inline constexpr const char* kForeignCallbackText =
    "Requête refusée: elle ne correspond pas à la connexion en cours.";

// The profile as the platform returned it, or null when none could be fetched.
Result<bridge::Json> login(const LoginParams& params, platform::BrowserOpener& browser,
                           platform::Keychain& keychain, const LoginSettings& settings = {});

}  // namespace vorena::auth
