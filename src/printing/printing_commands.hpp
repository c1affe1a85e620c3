#pragma once
// Registers the receipt printer commands: "escpos_print_tcp", "escpos_print_cups" and
// "list_system_printers", each run whole on one blocking-pool worker so that a slow printer holds
// up nothing else, and "bluetooth_list_printers" and "bluetooth_print" (runtime), whose transport
// is not in this version yet: each of those two answers so in French.
// Register before the router's first call; `queue` must outlive the router and is used from
// several workers at once.
#include "bridge/router.hpp"
#include "platform/print_queue.hpp"

namespace vorena::printing {

void registerPrintingCommands(bridge::Router& router, platform::PrintQueue& queue);

}  // namespace vorena::printing
