#pragma once
// auth_login: browser sign-in with PKCE through the loopback listener, then the token, the
// profile and the stored session. Runs on one worker of the blocking pool; the services must
// outlive the call.
//
// The browser is started with a one-time address of the listener, never with the authorization
// address: a command line is readable by every account, and whoever holds the state and the
// challenge can finish the sign-in with a code of their own choosing.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include <spdlog/logger.h>

#include "auth/callback_listener.hpp"
#include "auth/login_cancel.hpp"
#include "bridge/args.hpp"
#include "base/result.hpp"
#include "platform/browser.hpp"
#include "platform/keychain.hpp"
#include "platform/socket_owner.hpp"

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
  ListenerOptions listener;  // 127.0.0.1:8462 and [::1]:8462
  std::chrono::milliseconds wait{std::chrono::seconds(300)};
  LoginCancel* cancel = nullptr;         // what "Annuler" ends; none: the attempt cannot be cancelled
  std::shared_ptr<spdlog::logger> log;  // one line per failure, never a secret; none: silent
};

// The one-time address the browser is started with: "http://127.0.0.1:" + port + "/" + 43
// random characters. The literal address leads to the listener whatever the resolver says.
inline constexpr std::string_view kEntrancePrefix = "http://127.0.0.1:";

// The profile as the platform returned it, or null when none could be fetched.
// A callback without this attempt's state (or that cannot be read) is answered 400
// (kForeignCallbackText) and the attempt goes on waiting for its own until the deadline.
// The browser's callback is answered only once the attempt has ended: the success page once
// the session is stored, otherwise the failure page with the reason. A cancel ends the wait at
// once with kLoginCancelledText and frees the port; one during the exchange stores nothing.
Result<bridge::Json> login(const LoginParams& params, platform::BrowserOpener& browser,
                           platform::SocketOwners& owners, platform::Keychain& keychain,
                           const LoginSettings& settings = {});

}  // namespace vorena::auth
