/*
 * Connects every command module to the router, handing each one just the services it needs out of
 * HostServices. The updater is set up apart from the others, because its registration can fail and
 * the resulting Status goes back to the caller. Environment variables can replace the save dialog
 * and the updater's key and authority, but that code is compiled in only with
 * VORENA_TEST_OVERRIDES.
 */
#include "app/host_commands.hpp"

#include <cstdlib>

#include "app/app_commands.hpp"
#include "auth/auth_commands.hpp"
#include "exports/export_commands.hpp"
#include "journal/journal_commands.hpp"
#include "media/media_commands.hpp"
#include "plugins/log/log_plugin.hpp"
#include "plugins/os/os_plugin.hpp"
#include "plugins/process/process_plugin.hpp"
#include "printing/printing_commands.hpp"
#include "platform/fixed_save_dialog.hpp"
#include "platform/installer.hpp"
#include "updater/updater_commands.hpp"

namespace vorena {

void registerHostCommands(bridge::Router& router, const AppConfig& config, HostServices& services) {
  plugins::registerOsPlugin(router, services.os);
  plugins::registerProcessPlugin(router, services.process);
  plugins::registerLogPlugin(router, services.log);
  plugins::registerSqlPlugin(router, services.sql);
  registerAppCommands(router, config, services.window);
  auth::registerAuthCommands(router, services.keychain, services.browser, services.socketOwners, services.log);
  // Sources set in the services replace those derived from the configuration as a whole; the two
  // are not merged.
  media::registerMediaCommands(router, services.dataDir,
                               services.mediaSources.value_or(media::platformMediaSources(config.apiUrl, config.mediaHosts)));
  printing::registerPrintingCommands(router, services.printQueue, services.bluetooth, services.bluetoothTiming, services.log);
  exports::registerExportCommands(router, services.saveDialog);
  journal::registerJournalCommands(router, {services.sql, services.keychain, services.saveDialog, services.log});
}

platform::SaveDialog& saveDialogFor(platform::SaveDialog& system) {
#ifdef VORENA_TEST_OVERRIDES
  // Builds for tests only: a dialog nobody has to answer.
  if (auto path = platform::FixedSaveDialog::answerFromEnvironment()) {
    // Static because a reference to it is returned. It keeps the path of the first call that found
    // one; later calls get this same dialog, whatever the variable says by then.
    static platform::FixedSaveDialog answering(std::move(path));
    return answering;
  }
#endif
  return system;
}

Status runSetupHook(bridge::Router& router, const AppConfig& config, std::shared_ptr<spdlog::logger> log) {
  updater::UpdaterSettings settings{.endpoint = config.updaterEndpoint,
                                    .pubkey = config.updaterPubkey,
                                    .currentVersion = config.version,
                                    .place = platform::runningInstallLocation(),
                                    .log = std::move(log)};
#ifdef VORENA_TEST_OVERRIDES
  // Builds for tests only: a test update server's signing key and certificate authority.
  if (const char* key = std::getenv("VORENA_UPDATER_PUBKEY"); key && *key) settings.pubkey = key;
  // A variable that is set but empty is still assigned here, whereas an empty key above leaves the
  // built-in one in place.
  if (const char* ca = std::getenv("VORENA_UPDATER_CA_FILE"); ca) settings.caFile = ca;
#endif
  // Comes last because the settings are moved away: any override has to be applied before this.
  return updater::registerUpdaterCommands(router, std::move(settings));
}

}  // namespace vorena
