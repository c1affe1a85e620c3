/*
 * Builds the host's logger and offers it to callers of the bridge as one command. Records logged
 * directly and those arriving through "log.log" meet in the same logger, whose formatter escapes
 * the message text as it is written, so the command's handler passes its text on raw. The handler
 * keeps its own share of the logger, which therefore lives as long as the registered command.
 */
#include "plugins/log/log_plugin.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <iostream>

#include "platform/private_files.hpp"

namespace vorena::plugins {

namespace {

// The record's text, escaped: it applies to the host's own records as well, whose texts may
// carry what a server or a page sent.
class EscapedMessage final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    const std::string escaped = escapeLogText(std::string_view(msg.payload.data(), msg.payload.size()));
    dest.append(escaped.data(), escaped.data() + escaped.size());
  }
  // The logger clones its formatter, custom flags included, when it has several sinks; there is no
  // state to carry over.
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<EscapedMessage>(); }
};

}  // namespace

std::string escapeLogText(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Where plain char is signed, bytes from 0x80 up would be negative, pass for control
    // characters and index kHex out of range. As unsigned they fall through to the last branch, so
    // UTF-8 text stays intact. Byte 0x1b gives digits 1 and b, written \x1b.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if ((c < 0x20 && c != '\t') || c == 0x7f) out += {'\\', 'x', kHex[c >> 4], kHex[c & 0xf]};
    else out += ch;
  }
  return out;
}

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
    // The sink's constructor throws when it cannot open the file; the logger is then still built,
    // with no sink at all if toStdout is false.
    try {
      // No backup files: at the limit the one file is truncated and starts over.
      sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(file.string(), kMaxLogFileBytes, 0));
    } catch (const spdlog::spdlog_ex& e) {
      std::cerr << "log: fichier journal indisponible: " << e.what() << "\n";
    }
  }
  auto logger = std::make_shared<spdlog::logger>("vorena", sinks.begin(), sinks.end());
  auto formatter = std::make_unique<spdlog::pattern_formatter>();
  // The flag must be added before set_pattern, which looks flags up while compiling the pattern.
  formatter->add_flag<EscapedMessage>('*').set_pattern("[%Y-%m-%d][%H:%M:%S][%l] %*");
  logger->set_formatter(std::move(formatter));
  logger->set_level(spdlog::level::trace);
  // Flushes after each record, whatever its level.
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
        // Relies on the bounds 1 to 5 declared above: 1 picks levels[0], trace, and 5 picks
        // levels[4], err.
        auto level = levels[a["level"].get<int>() - 1];
        const auto& message = a["message"].get_ref<const std::string&>();
        // Message and location are arguments, never the format string, so braces in them are
        // printed as they are.
        if (a["location"].is_string())
          log->log(level, "[{}] {}", a["location"].get<std::string>(), message);
        else
          log->log(level, "{}", message);
        return bridge::Json(nullptr);
      }});
}

}  // namespace vorena::plugins
