#pragma once
// The updater's operations. Registered by the setup hook, on the main thread, once.
#include <string>

#include "bridge/router.hpp"

namespace vorena::plugins {

struct UpdaterSettings {
  std::string endpoint;  // http(s) address of the update manifest
  std::string pubkey;    // Base64 of the two-line signature public key; empty = not configured
};

// "updater.check", "updater.download", "updater.install", "updater.download_and_install".
// Fails when the settings cannot be used; the caller treats that as a setup failure.
Status registerUpdaterPlugin(bridge::Router& router, const UpdaterSettings& settings);

}  // namespace vorena::plugins
