#pragma once
// The updater's operations: "updater.check", "updater.download", "updater.install" and
// "updater.download_and_install". Registered by the setup hook, on the main thread, once.
//
// "check" answers the update description, with "packageManager": true when the system's package
// manager owns this install: then nothing is downloaded, the package manager brings the update.
// "install" and "download_and_install" answer null once installed, {"declined": true} when the
// administrator's consent was not given (nothing changed).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <spdlog/logger.h>

#include "bridge/router.hpp"
#include "updater/install.hpp"

namespace vorena::updater {

struct UpdaterSettings {
  std::string endpoint;        // HTTPS address of the release description
  std::string pubkey;          // Base64 of the two-line Minisign public key; empty: nothing verifies
  std::string currentVersion;  // the running version
  InstallPlace place;          // the application folder an update replaces
  platform::Installer* installer = &platform::systemInstaller();  // puts an update in place; outlives the router
  std::string caFile;          // certificates trusted instead of the system's; empty: the system's
  std::uint64_t maxArchiveBytes = kMaxArchiveBytes;  // larger archives are refused while downloading
  std::shared_ptr<spdlog::logger> log;  // optional
  // Whether an install made by the system's package manager updates itself all the same; unset:
  // the deployment setting (CMake VORENA_SELF_UPDATE_PACKAGED, off: the package manager updates it).
  std::optional<bool> updatePackagedInstalls;
};

// Fails when the endpoint is not an address at all; the caller treats that as a setup failure.
// An endpoint without HTTPS is refused by each check instead, so that the application still starts.
// Removes what the previous update's swap left behind.
Status registerUpdaterCommands(bridge::Router& router, UpdaterSettings settings);

}  // namespace vorena::updater
