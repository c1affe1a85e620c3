#include "plugins/log/log_plugin.hpp"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <iostream>

#include "platform/private_files.hpp"

namespace vorena::plugins {

std::shared_ptr<spdlog::logger> openHostLog(const std::filesystem::path& logDir, bool toStdout) {
  std::vector<spdlog::sink_ptr> sinks;
  if (toStdout) sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
  const auto file = logDir / kLogFileName;
  // The sink opens the file with the process's umask; created here first, it is 0600 whatever
  // that umask is.
  Status ready = platform::makePrivateDir(logDir);
  if (ready) ready = platform::createPrivateFile(file);
  if (!ready) {
    std::cerr << "log: fichier journal indisponible: " << ready.error() << "\n";
  } else {
    try {
      // No backup files: at the limit the one file is truncated and starts over.
      sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(file.string(), kMaxLogFileBytes, 0));
    } catch (const spdlog::spdlog_ex& e) {
      std::cerr << "log: fichier journal indisponible: " << e.what() << "\n";
    }
  }
  auto logger = std::make_shared<spdlog::logger>("vorena", sinks.begin(), sinks.end());
  logger->set_pattern("[%Y-%m-%d][%H:%M:%S][%l] %v");
  logger->set_level(spdlog::level::trace);
  logger->flush_on(spdlog::level::trace);
  return logger;
}

void registerLogPlugin(bridge::Router& router, std::shared_ptr<spdlog::logger> log) {
  using bridge::ArgKind;
  router.add(bridge::CommandSpec{
      .name = "log.log",
      .args = {{"level", ArgKind::Integer, 1, 5}, {"message", ArgKind::Text}, {"location", ArgKind::OptionalText}},
      .worker = bridge::Worker::Blocking,
      .handler = [log](const bridge::Json& a) -> bridge::Outcome {
        static const spdlog::level::level_enum levels[] = {
            spdlog::level::trace, spdlog::level::debug, spdlog::level::info,
            spdlog::level::warn, spdlog::level::err};
        auto level = levels[a["level"].get<int>() - 1];
        const auto& message = a["message"].get_ref<const std::string&>();
        if (a["location"].is_string())
          log->log(level, "[{}] {}", a["location"].get<std::string>(), message);
        else
          log->log(level, "{}", message);
        return bridge::Json(nullptr);
      }});
}

}  // namespace vorena::plugins
