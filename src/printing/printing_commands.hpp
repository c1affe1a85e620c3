#pragma once
// Registers the receipt printer commands: "escpos_print_tcp", "escpos_print_cups",
// "list_system_printers" (blocking pool), "bluetooth_list_printers" and "bluetooth_print"
// (runtime). Their transports are not in this version yet: each answers so in French.
// Register before the router's first call.
#include "bridge/router.hpp"

namespace vorena::printing {

void registerPrintingCommands(bridge::Router& router);

}  // namespace vorena::printing
