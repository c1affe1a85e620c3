#pragma once
// Registers the receipt printer commands: "escpos_print_tcp", "escpos_print_cups" and
// "list_system_printers", each run whole on one blocking-pool worker so that a slow printer holds
// up nothing else, and "bluetooth_list_printers" and "bluetooth_print", ordinary runtime tasks
// that wait on the Bluetooth stack and a timer of their own, never on a thread.
// Register before the router's first call; `queue` and `bluetooth` must outlive the router and
// are used from several threads at once. `log` (may be null) receives one line per failed job:
// transport, address and reason.
#include <memory>

#include <spdlog/logger.h>

#include "bridge/router.hpp"
#include "platform/ble_central.hpp"
#include "platform/print_queue.hpp"
#include "printing/bluetooth_printer.hpp"

namespace vorena::printing {

void registerPrintingCommands(bridge::Router& router, platform::PrintQueue& queue, platform::BleCentral& bluetooth,
                              BluetoothTiming timing = {}, std::shared_ptr<spdlog::logger> log = nullptr);

}  // namespace vorena::printing
