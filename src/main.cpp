// vorena-desktop: the composition root. Builds the platform's services and the router, then
// runs the window's event loop.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "app/app_config.hpp"
#include "app/command_line.hpp"
#include "app/host_commands.hpp"
#include "bridge/endpoint.hpp"
#include "bridge/envelope.hpp"
#include "bridge/router.hpp"
#include "journal/verify_command_line.hpp"
#include "media/media_commands.hpp"
#include "platform/dirs.hpp"
#include "platform/private_files.hpp"
#include "platform/services.hpp"
#include "plugins/log/log_plugin.hpp"
#include "plugins/sql/sql_plugin.hpp"

using namespace vorena;

int main(int argc, char** argv) {
  // Before anything is written or any thread (WebKit's helpers included) is started.
  platform::restrictNewFiles();
  const AppConfig& config = appConfig();
  const CommandLine commandLine = readCommandLine({argv, argv + argc}, config.testBuild);
  // The checks need neither the window nor the log, and write nothing.
  if (!commandLine.usageProblem.empty()) {
    std::cerr << commandLine.usageProblem << "\n";
    return journal::kUsageExit;
  }
  if (commandLine.check == CommandLine::Check::Archive)
    return journal::verifyArchiveFile(commandLine.archive, std::cout, std::cerr);
  if (commandLine.check == CommandLine::Check::Journal) {
    plugins::SqlPlugin database(platform::appDirs(config.identifier).config, {{plugins::kDatabaseAddress, {}}});
    return journal::verifyJournalFile(database.fileOf(plugins::kDatabaseAddress).value(), std::cout, std::cerr);
  }
  platform::ShellOptions options = commandLine.shell;
#ifdef VORENA_DEV_UI
  options.devUi = true;
#endif

  platform::AppDirs dirs = platform::appDirs(config.identifier);
  const platform::TightenReport tightened = platform::makeAppDirsPrivate(dirs);
  auto log = plugins::openHostLog(dirs.logs);
  if (tightened.changed) log->info("fichiers: {} éléments réservés désormais à l'utilisateur", tightened.changed);
  if (!tightened.failures.empty())
    log->warn("fichiers: {} éléments non réservés à l'utilisateur, dont {}", tightened.failures.size(),
              tightened.failures.front());
  if (commandLine.automationIgnored) log->warn("--automation ignoré: cette version n'est pas une version de test");
  platform::Services os = platform::makeServices();
  platform::ShellConfig windowConfig{config.window, config.appUrl, config.devUiUrl, bridge::randomHexKey(16)};
  std::unique_ptr<platform::Shell> window = platform::makeShell(std::move(windowConfig), dirs, log, options);
  platform::Shell& shell = *window;

  // A sign-in holds one worker for up to five minutes; keep plenty for everything else.
  bridge::WorkerPool blocking(std::max(16u, 4 * std::thread::hardware_concurrency()));
  bridge::WorkerPool runtime(2);
  bridge::Router router(blocking, runtime, shell.mainPoster());
  plugins::SqlPlugin sql(dirs.config, {{plugins::kDatabaseAddress, plugins::sql::vorenaMigrations()}});
  sql.setLog(log);
  HostServices services{shell, shell, log, os.os, sql, *os.keychain, *os.browser, *os.socketOwners, *os.printQueue, media::fixedDataDir(dirs.data), *os.bluetooth, saveDialogFor(shell)};
  registerHostCommands(router, config, services);
  shell.setSetupHook([&router, &config, log] { return runSetupHook(router, config, log); });
  bridge::Endpoint endpoint(router, shell.mainPoster(), log);
  shell.setPageMessages(&endpoint);
  platform::BrowserOpener& browser = *os.browser;
  shell.setExternalOpener([&blocking, &browser, log](const std::string& url) {
    blocking.post([&browser, log, url] {
      if (Status opened = browser.open(url); !opened)
        log->error("Ouverture du navigateur impossible: {}", opened.error());
    });
  });

  if (Status built = shell.build(); !built) {
    std::fprintf(stderr, "error while running the application: %s\n", built.error().c_str());
    log->critical("error while running the application: {}", built.error());
    log->flush();
    return 1;
  }
  log->info("Vorena Desktop {} started", config.version);
  int code = shell.run();
  log->flush();
  // Work still in flight (a sign-in waiting for the browser) must not hold the process:
  // every change is already committed, so nothing is lost by ending here.
  std::_Exit(code);
}
