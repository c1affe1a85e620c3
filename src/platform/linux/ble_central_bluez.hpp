#pragma once
// The Bluetooth LE central over BlueZ, spoken on the D-Bus system bus with GDBus (the bus named
// by DBUS_SYSTEM_BUS_ADDRESS when set). Each `adapters` call opens a private bus connection that
// its adapters and peripherals share and that closes with the last of them, so nothing lasts
// between commands and a stack that comes up later is found.
//
// All D-Bus traffic runs on one thread of the central's own, with its own GLib main context:
// operations are handed to it, and completions run on it. The central must outlive the objects
// it hands out. It sets no limit of its own on a connection or on the wait for a device's
// services (the printer logic does): they last until BlueZ answers or the device is disconnected.
#include <memory>
#include <string>

#include "platform/ble_central.hpp"

namespace vorena::platform {

class BluezCentral final : public BleCentral {
 public:
  BluezCentral();
  ~BluezCentral() override;
  BluezCentral(const BluezCentral&) = delete;
  BluezCentral& operator=(const BluezCentral&) = delete;

  void adapters(BleDone<BleAdapters> done) override;

  struct Loop;

 private:
  std::unique_ptr<Loop> loop_;
};

// BlueZ has no system-assigned UUID per peripheral (the macOS stack has one); it knows a device
// by its Bluetooth address under an adapter. The identifier is therefore a name-based (version 5)
// UUID of the adapter's and the device's addresses: the same printer seen from the same
// controller gets the same identifier across scans and restarts, and the UI keeps one format.
PeripheralId bluezPeripheralId(const std::string& adapterAddress, const std::string& deviceAddress);

}  // namespace vorena::platform
