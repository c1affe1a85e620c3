#pragma once
// Bodies of the session commands. Each reads the keychain afresh and runs on a worker of
// the blocking pool; the router adds the worker-failure texts.
#include <string>

#include "bridge/router.hpp"
#include "net/outage_log.hpp"
#include "platform/keychain.hpp"

namespace vorena::auth {

// `outage` (may be null) hears whether the platform answered.

// The refreshed profile, the stored one when the platform cannot be asked, or null.
bridge::Outcome restoreSession(platform::Keychain& keychain, const std::string& apiUrl, net::OutageLog* outage = nullptr);
// The stored access token as a string, or null; the expiry is not looked at.
bridge::Outcome accessToken(platform::Keychain& keychain);
// Forgets the session locally; the platform is not told.
bridge::Outcome logout(platform::Keychain& keychain);
// {accessToken, companyId} of a short-lived embedded token.
bridge::Outcome embedToken(platform::Keychain& keychain, const std::string& apiUrl, net::OutageLog* outage = nullptr);

}  // namespace vorena::auth
