#pragma once
// Everything the router answers, module by module, and the setup hook's work. Shared by the
// application and the test harnesses so that all speak exactly the same commands. Call on one
// thread, before the router's first call; every service must outlive the router.
#include <memory>
#include <optional>

#include <spdlog/logger.h>

#include "app/app_config.hpp"
#include "bridge/router.hpp"
#include "media/media_cache.hpp"
#include "platform/ble_central.hpp"
#include "platform/browser.hpp"
#include "platform/keychain.hpp"
#include "platform/os_info.hpp"
#include "platform/print_queue.hpp"
#include "platform/process.hpp"
#include "platform/save_dialog.hpp"
#include "platform/socket_owner.hpp"
#include "platform/window.hpp"
#include "plugins/sql/sql_plugin.hpp"
#include "printing/bluetooth_printer.hpp"

namespace vorena {

struct HostServices {
  platform::WindowControl& window;
  platform::ProcessControl& process;
  std::shared_ptr<spdlog::logger> log;
  platform::OsInfo os;
  plugins::SqlPlugin& sql;
  platform::Keychain& keychain;
  platform::BrowserOpener& browser;
  platform::SocketOwners& socketOwners;  // who may answer the sign-in listener
  platform::PrintQueue& printQueue;
  media::DataDirResolver dataDir;  // the media cache's folder
  platform::BleCentral& bluetooth;
  platform::SaveDialog& saveDialog;  // where the user saves an export
  printing::BluetoothTiming bluetoothTiming{};  // tests shorten the waits
  // Where images may be fetched from; nothing: the platform's API origin and the media hosts
  // of `config`. Test servers set their own.
  std::optional<media::MediaSources> mediaSources{};
};

void registerHostCommands(bridge::Router& router, const AppConfig& config, HostServices& services);

// The save dialog for HostServices: `system`'s, except in builds for tests (VORENA_TEST_OVERRIDES)
// when VORENA_SAVE_DIALOG_FILE is set: then one that shows nothing and answers that path, so that
// end-to-end tests of the real window can export. Any thread; the answer lives for the whole
// process.
platform::SaveDialog& saveDialogFor(platform::SaveDialog& system);

// The setup hook's work: the updater plugin. An error is the hook's error. `log` receives why
// an update was not installed. Only in builds for tests (VORENA_TEST_OVERRIDES) do
// VORENA_UPDATER_PUBKEY and VORENA_UPDATER_CA_FILE replace the update key and authority.
Status runSetupHook(bridge::Router& router, const AppConfig& config, std::shared_ptr<spdlog::logger> log = nullptr);

}  // namespace vorena
