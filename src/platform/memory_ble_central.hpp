#pragma once
// A Bluetooth LE central held in memory, for tests of what is built on it: one adapter (or
// none) with the devices it is given, each seen from a chosen scan listing on, named or not,
// with the characteristics it is given. Any operation can be told to fail; every operation is
// recorded in order, and so is every write. Completions run on the calling thread, before the
// operation returns (or never, for an operation told to stay silent). Thread-safe.
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ble_central.hpp"

namespace vorena::platform {

class MemoryBleCentral final : public BleCentral {
 public:
  enum class Op { Adapters, StartScan, StopScan, Peripherals, Properties, Connect, Discover, Write, Disconnect };

  struct Device {
    PeripheralId id{};
    std::optional<std::string> name;  // the advertised name; none: seen without one
    bool knowsProperties = true;      // false: the stack has no properties for it
    std::vector<BleCharacteristic> characteristics;
    int seenFromListing = 1;  // the adapter's n-th peripheral listing is the first to show it
  };

  struct Write {
    PeripheralId device{};
    std::string characteristic;
    std::vector<std::uint8_t> bytes;
    BleWriteType type = BleWriteType::WithResponse;
  };

  struct Call {
    Op op;
    std::optional<PeripheralId> device;  // for peripheral operations
  };

  explicit MemoryBleCentral(bool hasAdapter = true) : hasAdapter_(hasAdapter) {}

  void adapters(BleDone<BleAdapters> done) override;

  void addDevice(Device device);
  // From now on `op` answers `failure`; for writes, only from the `fromWrite`-th on (1 = all).
  void failOn(Op op, Error failure, int fromWrite = 1);
  // From now on `op` (any but Write) is recorded and never answered: a stack that stays silent.
  void silenceOn(Op op);

  std::vector<Call> calls() const;
  std::vector<Op> ops() const;
  std::vector<Write> writes() const;
  int count(Op op) const;
  bool scanning() const;

 private:
  class Adapter;
  class Peripheral;
  friend class Adapter;
  friend class Peripheral;

  // Records the call; true when it ends there: its failure answered, or left unanswered.
  template <typename T>
  bool stopsAt(Op op, std::optional<PeripheralId> device, const BleDone<T>& done);

  mutable std::mutex mutex_;
  const bool hasAdapter_;
  std::vector<Device> devices_;
  std::map<Op, Error> failures_;
  std::set<Op> silent_;
  int failFromWrite_ = 1;
  std::vector<Call> calls_;
  std::vector<Write> writes_;
  int listings_ = 0;
  bool scanning_ = false;
};

}  // namespace vorena::platform
