#include "printing/printing_commands.hpp"

namespace vorena::printing {

namespace {

Error notAvailable(const char* feature) {
  return Error{ErrorCode::Unavailable, std::string(feature) + " n'est pas encore disponible dans cette version."};
}

bridge::SyncHandler answerNotAvailable(const char* feature) {
  return [feature](const bridge::Json&) -> bridge::Outcome { return notAvailable(feature); };
}

bridge::AsyncHandler replyNotAvailable(const char* feature) {
  return [feature](const bridge::Json&, bridge::Reply reply) { reply(notAvailable(feature)); };
}

}  // namespace

void registerPrintingCommands(bridge::Router& router) {
  using bridge::ArgKind;
  router.add({.name = "escpos_print_tcp",
              .args = {{"host", ArgKind::Text}, {"port", ArgKind::Port}, {"data", ArgKind::ByteString}},
              .failurePrefix = "Tâche d'impression interrompue:",
              .handler = answerNotAvailable("L'impression réseau")});
  router.add({.name = "escpos_print_cups",
              .args = {{"printer", ArgKind::OptionalText}, {"data", ArgKind::ByteString}},
              .failurePrefix = "Tâche d'impression interrompue:",
              .handler = answerNotAvailable("L'impression par file système")});
  router.add({.name = "list_system_printers",
              .failurePrefix = "Tâche d'impression interrompue:",
              .handler = answerNotAvailable("La liste des imprimantes système")});
  router.add({.name = "bluetooth_list_printers",
              .worker = bridge::Worker::Async,
              .asyncHandler = replyNotAvailable("La recherche d'imprimantes Bluetooth")});
  router.add({.name = "bluetooth_print",
              .args = {{"deviceId", ArgKind::Text}, {"data", ArgKind::ByteString}},
              .worker = bridge::Worker::Async,
              .asyncHandler = replyNotAvailable("L'impression Bluetooth")});
}

}  // namespace vorena::printing
