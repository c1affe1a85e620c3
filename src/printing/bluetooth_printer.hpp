#pragma once
// Bluetooth LE receipt printers: the listing for the settings screen and the print itself, over
// any BleCentral. Each call is a chain of asynchronous steps; nothing waits on a thread, and
// nothing is kept between calls: every call obtains the central's adapter afresh and scans.
// Failures are the French texts the UI shows unchanged.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/args.hpp"
#include "base/result.hpp"
#include "platform/ble_central.hpp"
#include "printing/bluetooth_timer.hpp"

namespace vorena::printing {

// The product's pacing; tests shorten the waits, never the chunk size.
struct BluetoothTiming {
  std::chrono::milliseconds listingScan{4000};
  std::chrono::milliseconds attemptPause{500};
  int attempts = 16;
  std::chrono::milliseconds chunkPause{20};
  // How long the system may take before the command gives up on it: to tell its state (the
  // adapter, or why there is none), to connect (a printer that is off makes a stack give up on
  // its own; this bounds one that never answers) and to show the printer's services.
  std::chrono::milliseconds adapterLimit{30000};
  std::chrono::milliseconds connectLimit{60000};
  std::chrono::milliseconds servicesLimit{30000};
};

inline constexpr std::size_t kBluetoothChunkSize = 180;

// Known printer write characteristics, in ascending order.
extern const std::vector<std::string> kKnownWriteCharacteristics;

struct BluetoothPrinterRecord {
  std::string id;    // UUID text, 36 lowercase characters
  std::string name;  // advertised name, possibly empty
  bool operator==(const BluetoothPrinterRecord&) const = default;
};

bridge::Json toJson(const std::vector<BluetoothPrinterRecord>& printers);

// 8-4-4-4-12 lowercase hexadecimal groups.
std::string peripheralIdText(const platform::PeripheralId& id);

// A known write characteristic that can be written first, else any writable one; candidates in
// ascending order of UUID, service UUID, flags, descriptors. None when nothing is writable.
std::optional<platform::BleCharacteristic> chooseWriteCharacteristic(std::vector<platform::BleCharacteristic> candidates);

using BluetoothListDone = std::function<void(Result<std::vector<BluetoothPrinterRecord>>)>;
using BluetoothPrintDone = std::function<void(Status)>;

// `central` and `timer` must outlive the call's completion; `done` runs once, on any thread. A
// limit that passes ends the command with its French text and code Timeout (after a connection
// attempt, the printer is let go as on any other failure).
void listBluetoothPrinters(platform::BleCentral& central, BluetoothTimer& timer, const BluetoothTiming& timing,
                           BluetoothListDone done);
// Disconnects after every connection attempt, whatever happened after it.
void printOverBluetooth(platform::BleCentral& central, BluetoothTimer& timer, const BluetoothTiming& timing,
                        std::string deviceId, std::vector<std::uint8_t> data, BluetoothPrintDone done);

}  // namespace vorena::printing
