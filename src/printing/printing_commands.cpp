/*
 * Turns router calls into print jobs and printer searches. The TCP and CUPS print handlers finish
 * the job before returning and pass its Status through logged() and then nullOr(), so a failure is
 * logged and answered as a failure, while success answers null. The Bluetooth handlers return
 * nothing: they start an operation and answer through `reply` from its callback. `queue` and
 * `bluetooth` are captured by reference, the timer and the logger by shared pointer.
 */
#include "printing/printing_commands.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "printing/tcp_printer.hpp"

namespace vorena::printing {

namespace {

constexpr const char* kPrintFailure = "Tâche d'impression interrompue:";

// A print job has no result of its own, so success becomes a JSON null.
bridge::Outcome nullOr(const Status& done) {
  if (!done) return done.failure();
  return bridge::Json(nullptr);
}

// One line per failed job, for support: which transport, which printer, why.
template <typename T>
const Result<T>& logged(const std::shared_ptr<spdlog::logger>& log, const std::string& where, const Result<T>& done) {
  // Returns the very reference it was given, so a temporary passed in must be used up within the
  // same full expression, as the print handlers do by wrapping the call in nullOr().
  if (!done && log) log->warn("impression {} [{}]: {}", where, codeName(done.code()), done.error());
  return done;
}

}  // namespace

void registerPrintingCommands(bridge::Router& router, platform::PrintQueue& queue, platform::BleCentral& bluetooth,
                              BluetoothTiming timing, std::shared_ptr<spdlog::logger> log) {
  using bridge::ArgKind;
  using bridge::Json;
  router.add({.name = "escpos_print_tcp",
              .args = {{"host", ArgKind::Text}, {"port", ArgKind::Port}, {"data", ArgKind::ByteString}},
              .failurePrefix = kPrintFailure,
              .handler = [log](const Json& args) {
                const std::string host = args.at("host").get<std::string>();
                // The cast keeps the low 16 bits, so the value must already be in range: 65536
                // would become port 0.
                const auto port = static_cast<std::uint16_t>(args.at("port").get<std::int64_t>());
                return nullOr(logged(log, "réseau " + host + ":" + std::to_string(port),
                                     printOverTcp(host, port, args.at("data").get<std::vector<std::uint8_t>>())));
              }});
  router.add({.name = "escpos_print_cups",
              .args = {{"printer", ArgKind::OptionalText}, {"data", ArgKind::ByteString}},
              .failurePrefix = kPrintFailure,
              .handler = [&queue, log](const Json& args) {
                // Null, absent and "" all mean the system's default destination.
                std::optional<std::string> printer;
                // is_string() has to come first, because get_ref() throws when the value is null.
                if (const Json& named = args.at("printer"); named.is_string() && !named.get_ref<const std::string&>().empty())
                  printer = named.get<std::string>();
                return nullOr(logged(log, "file « " + printer.value_or("par défaut") + " »",
                                     queue.submitRaw(printer, args.at("data").get<std::vector<std::uint8_t>>())));
              }});
  router.add({.name = "list_system_printers",
              .failurePrefix = kPrintFailure,
              .handler = [&queue](const Json&) -> bridge::Outcome { return Json(queue.listQueues()); }});
  // Shared by both commands' pauses; lives as long as the router's commands.
  std::shared_ptr<BluetoothTimer> timer = makeBluetoothTimer();
  router.add({.name = "bluetooth_list_printers",
              .worker = bridge::Worker::Async,
              .asyncHandler = [&bluetooth, timer, timing, log](const Json&, bridge::Reply reply) {
                // The callee gets a plain reference to the timer; the shared_ptr captured by the
                // handler is what keeps it alive.
                listBluetoothPrinters(bluetooth, *timer, timing,
                                      [reply, log](Result<std::vector<BluetoothPrinterRecord>> printers) {
                                        // A failure is answered here and ends the callback, since
                                        // value() below is meaningful on success alone.
                                        if (!logged(log, "bluetooth, recherche des imprimantes", printers))
                                          return reply(printers.failure());
                                        reply(toJson(printers.value()));
                                      });
              }});
  router.add({.name = "bluetooth_print",
              .args = {{"deviceId", ArgKind::Text}, {"data", ArgKind::ByteString}},
              .worker = bridge::Worker::Async,
              .asyncHandler = [&bluetooth, timer, timing, log](const Json& args, bridge::Reply reply) {
                // A copy, captured again by the callback, which may run after this handler has
                // returned and `args` is gone.
                const std::string device = args.at("deviceId").get<std::string>();
                printOverBluetooth(bluetooth, *timer, timing, device, args.at("data").get<std::vector<std::uint8_t>>(),
                                   [reply, log, device](const Status& printed) {
                                     reply(nullOr(logged(log, "bluetooth " + device, printed)));
                                   });
              }});
}

}  // namespace vorena::printing
