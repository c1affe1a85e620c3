#pragma once
// The system's Bluetooth LE central role, reduced to what receipt printers need: find named
// devices by scanning, connect, learn their GATT characteristics, write to one, disconnect.
//
// Every operation is asynchronous: it returns at once and calls `done` exactly once, later or
// before returning, on a thread of the implementation's choosing. Completions must not block;
// they may start further operations. Objects may be used from any thread. Errors carry the
// stack's own text; callers put their French prefix in front of it.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace vorena::platform {

// Stable for one device across scans and restarts; shown as a UUID text by the commands.
using PeripheralId = std::array<std::uint8_t, 16>;

// GATT characteristic property bits used by the printers.
inline constexpr std::uint32_t kGattWriteWithoutResponse = 0x04;
inline constexpr std::uint32_t kGattWrite = 0x08;

struct BleCharacteristic {
  std::string uuid;  // lowercase 36-character UUID text
  std::string serviceUuid;
  std::uint32_t flags = 0;               // GATT property bits
  std::vector<std::string> descriptors;  // their UUIDs, lowercase

  bool operator==(const BleCharacteristic&) const = default;
};

struct BleProperties {
  std::optional<std::string> localName;  // the advertised name; absent when none was seen
};

enum class BleWriteType { WithResponse, WithoutResponse };

template <typename T>
using BleDone = std::function<void(Result<T>)>;

class BlePeripheral {
 public:
  virtual ~BlePeripheral() = default;
  virtual PeripheralId id() const = 0;
  // Absent when the stack knows nothing about the device.
  virtual void properties(BleDone<std::optional<BleProperties>> done) = 0;
  virtual void connect(BleDone<Unit> done) = 0;
  // Once done, `characteristics` lists those of every discovered service.
  virtual void discoverServices(BleDone<Unit> done) = 0;
  virtual std::vector<BleCharacteristic> characteristics() const = 0;
  // Done when the bytes are handed over (with response: once the device acknowledged them).
  virtual void write(const BleCharacteristic& characteristic, std::vector<std::uint8_t> bytes, BleWriteType type,
                     BleDone<Unit> done) = 0;
  virtual void disconnect(BleDone<Unit> done) = 0;
};

using BlePeripherals = std::vector<std::shared_ptr<BlePeripheral>>;

class BleAdapter {
 public:
  virtual ~BleAdapter() = default;
  // Scans for every device (no service filter); peripherals seen accumulate in the adapter.
  virtual void startScan(BleDone<Unit> done) = 0;
  virtual void stopScan(BleDone<Unit> done) = 0;
  // All peripherals seen so far, in the stack's order.
  virtual void peripherals(BleDone<BlePeripherals> done) = 0;
};

using BleAdapters = std::vector<std::shared_ptr<BleAdapter>>;

class BleCentral {
 public:
  virtual ~BleCentral() = default;
  // The system's controllers; the first is the one to use. Each call looks afresh.
  virtual void adapters(BleDone<BleAdapters> done) = 0;
};

}  // namespace vorena::platform
