#pragma once
// Registers the sign-in and session commands: "auth_login", "auth_cancel_login",
// "auth_restore", "auth_logout", "auth_access_token", "auth_embed_token". Each runs on a worker
// of the blocking pool. `keychain`, `browser` and `socketOwners` must outlive the router; `log`
// (may be null) receives the sign-in's failures and the platform's outages.
#include <memory>

#include <spdlog/logger.h>

#include "bridge/router.hpp"
#include "platform/browser.hpp"
#include "platform/keychain.hpp"
#include "platform/socket_owner.hpp"

namespace vorena::auth {

void registerAuthCommands(bridge::Router& router, platform::Keychain& keychain, platform::BrowserOpener& browser,
                          platform::SocketOwners& socketOwners, std::shared_ptr<spdlog::logger> log = nullptr);

}  // namespace vorena::auth
