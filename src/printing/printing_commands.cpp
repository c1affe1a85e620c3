#include "printing/printing_commands.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "printing/tcp_printer.hpp"

namespace vorena::printing {

namespace {

constexpr const char* kPrintFailure = "Tâche d'impression interrompue:";

bridge::Outcome nullOr(const Status& done) {
  if (!done) return done.failure();
  return bridge::Json(nullptr);
}

}  // namespace

void registerPrintingCommands(bridge::Router& router, platform::PrintQueue& queue, platform::BleCentral& bluetooth,
                              BluetoothTiming timing) {
  using bridge::ArgKind;
  using bridge::Json;
  router.add({.name = "escpos_print_tcp",
              .args = {{"host", ArgKind::Text}, {"port", ArgKind::Port}, {"data", ArgKind::ByteString}},
              .failurePrefix = kPrintFailure,
              .handler = [](const Json& args) {
                return nullOr(printOverTcp(args.at("host").get<std::string>(),
                                           static_cast<std::uint16_t>(args.at("port").get<std::int64_t>()),
                                           args.at("data").get<std::vector<std::uint8_t>>()));
              }});
  router.add({.name = "escpos_print_cups",
              .args = {{"printer", ArgKind::OptionalText}, {"data", ArgKind::ByteString}},
              .failurePrefix = kPrintFailure,
              .handler = [&queue](const Json& args) {
                // Null, absent and "" all mean the system's default destination.
                std::optional<std::string> printer;
                if (const Json& named = args.at("printer"); named.is_string() && !named.get_ref<const std::string&>().empty())
                  printer = named.get<std::string>();
                return nullOr(queue.submitRaw(printer, args.at("data").get<std::vector<std::uint8_t>>()));
              }});
  router.add({.name = "list_system_printers",
              .failurePrefix = kPrintFailure,
              .handler = [&queue](const Json&) -> bridge::Outcome { return Json(queue.listQueues()); }});
  // Shared by both commands' pauses; lives as long as the router's commands.
  std::shared_ptr<BluetoothTimer> timer = makeBluetoothTimer();
  router.add({.name = "bluetooth_list_printers",
              .worker = bridge::Worker::Async,
              .asyncHandler = [&bluetooth, timer, timing](const Json&, bridge::Reply reply) {
                listBluetoothPrinters(bluetooth, *timer, timing,
                                      [reply](Result<std::vector<BluetoothPrinterRecord>> printers) {
                                        if (!printers) return reply(printers.failure());
                                        reply(toJson(printers.value()));
                                      });
              }});
  router.add({.name = "bluetooth_print",
              .args = {{"deviceId", ArgKind::Text}, {"data", ArgKind::ByteString}},
              .worker = bridge::Worker::Async,
              .asyncHandler = [&bluetooth, timer, timing](const Json& args, bridge::Reply reply) {
                printOverBluetooth(bluetooth, *timer, timing, args.at("deviceId").get<std::string>(),
                                   args.at("data").get<std::vector<std::uint8_t>>(),
                                   [reply](const Status& printed) { reply(nullOr(printed)); });
              }});
}

}  // namespace vorena::printing
