/*
 * Answers adapter, scan and peripheral calls from lists and flags kept in one central, which the
 * nested adapter and peripheral objects reach through a plain reference, so the central must
 * outlive them. An operation other than a write first goes through stopsAt, which logs it and may
 * end it; a write does its own logging and failing because its outcome depends on its number.
 * Completions are called once the mutex is released, so a callback may start the next operation at
 * once.
 */
#include "platform/memory_ble_central.hpp"

#include <algorithm>
#include <memory>

namespace vorena::platform {

// Keeps its own copy of the device, taken when the listing was made. Discovery belongs to the
// object, not the device: the same device from a later listing shows no characteristics until it
// is discovered again.
class MemoryBleCentral::Peripheral final : public BlePeripheral {
 public:
  Peripheral(MemoryBleCentral& central, Device device) : central_(central), device_(std::move(device)) {}

  PeripheralId id() const override { return device_.id; }

  void properties(BleDone<std::optional<BleProperties>> done) override {
    if (central_.stopsAt(Op::Properties, device_.id, done)) return;
    // An empty optional is a successful answer, distinct from a failure; a known device without a
    // name still gets properties.
    if (!device_.knowsProperties) return done(std::optional<BleProperties>());
    done(std::optional<BleProperties>(BleProperties{device_.name}));
  }
  void connect(BleDone<Unit> done) override {
    if (central_.stopsAt(Op::Connect, device_.id, done)) return;
    done(Unit{});
  }
  void discoverServices(BleDone<Unit> done) override {
    if (central_.stopsAt(Op::Discover, device_.id, done)) return;
    {
      std::lock_guard lock(mutex_);
      discovered_ = true;
    }
    done(Unit{});
  }
  std::vector<BleCharacteristic> characteristics() const override {
    std::lock_guard lock(mutex_);
    return discovered_ ? device_.characteristics : std::vector<BleCharacteristic>{};
  }
  void write(const BleCharacteristic& characteristic, std::vector<std::uint8_t> bytes, BleWriteType type,
             BleDone<Unit> done) override {
    std::optional<Error> failure;
    {
      // One lock covers logging, numbering and recording, so concurrent writes get distinct
      // numbers.
      std::lock_guard lock(central_.mutex_);
      central_.calls_.push_back({Op::Write, device_.id});
      // The entry just pushed is left out of the count and added back as 1: after two earlier
      // writes this one is number 3, and fails if failFromWrite_ is 3 or less. Writes to other
      // devices and failed ones count too.
      const int nth = 1 + static_cast<int>(std::count_if(central_.calls_.begin(), central_.calls_.end() - 1,
                                                         [](const Call& c) { return c.op == Op::Write; }));
      if (auto f = central_.failures_.find(Op::Write); f != central_.failures_.end() && nth >= central_.failFromWrite_)
        failure = f->second;
      else
        central_.writes_.push_back({device_.id, characteristic.uuid, std::move(bytes), type});
    }
    if (failure) return done(*failure);
    done(Unit{});
  }
  void disconnect(BleDone<Unit> done) override {
    if (central_.stopsAt(Op::Disconnect, device_.id, done)) return;
    done(Unit{});
  }

 private:
  MemoryBleCentral& central_;
  const Device device_;
  mutable std::mutex mutex_;
  bool discovered_ = false;
};

class MemoryBleCentral::Adapter final : public BleAdapter {
 public:
  explicit Adapter(MemoryBleCentral& central) : central_(central) {}

  void startScan(BleDone<Unit> done) override {
    if (central_.stopsAt(Op::StartScan, std::nullopt, done)) return;
    setScanning(true);
    done(Unit{});
  }
  void stopScan(BleDone<Unit> done) override {
    if (central_.stopsAt(Op::StopScan, std::nullopt, done)) return;
    setScanning(false);
    done(Unit{});
  }
  void peripherals(BleDone<BlePeripherals> done) override {
    if (central_.stopsAt(Op::Peripherals, std::nullopt, done)) return;
    BlePeripherals seen;
    {
      std::lock_guard lock(central_.mutex_);
      // A listing that was failed or silenced never gets here and does not advance the number, so
      // seenFromListing 3 means the third answered listing.
      const int listing = ++central_.listings_;
      for (const auto& device : central_.devices_)
        if (device.seenFromListing <= listing) seen.push_back(std::make_shared<Peripheral>(central_, device));
    }
    done(std::move(seen));
  }

 private:
  void setScanning(bool on) {
    std::lock_guard lock(central_.mutex_);
    central_.scanning_ = on;
  }
  MemoryBleCentral& central_;
};

void MemoryBleCentral::adapters(BleDone<BleAdapters> done) {
  if (stopsAt(Op::Adapters, std::nullopt, done)) return;
  BleAdapters list;
  // Having no adapter is a success with an empty list, not an error.
  if (hasAdapter_) list.push_back(std::make_shared<Adapter>(*this));
  done(std::move(list));
}

void MemoryBleCentral::addDevice(Device device) {
  std::lock_guard lock(mutex_);
  devices_.push_back(std::move(device));
}

void MemoryBleCentral::failOn(Op op, Error failure, int fromWrite) {
  std::lock_guard lock(mutex_);
  failures_.insert_or_assign(op, std::move(failure));
  // The threshold concerns writes alone; failing another operation leaves it as it was.
  if (op == Op::Write) failFromWrite_ = fromWrite;
}

void MemoryBleCentral::silenceOn(Op op) {
  std::lock_guard lock(mutex_);
  silent_.insert(op);
}

// Silence is looked up before failure, so an operation given both is never answered. The failure
// is copied out and answered after unlocking: the mutex is not recursive, and a callback that
// called back in would deadlock.
template <typename T>
bool MemoryBleCentral::stopsAt(Op op, std::optional<PeripheralId> device, const BleDone<T>& done) {
  std::optional<Error> failure;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back({op, device});
    if (silent_.count(op)) return true;
    if (auto f = failures_.find(op); f != failures_.end()) failure = f->second;
  }
  if (!failure) return false;
  done(*failure);
  return true;
}

std::vector<MemoryBleCentral::Call> MemoryBleCentral::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<MemoryBleCentral::Op> MemoryBleCentral::ops() const {
  std::lock_guard lock(mutex_);
  std::vector<Op> ops;
  for (const auto& c : calls_) ops.push_back(c.op);
  return ops;
}

std::vector<MemoryBleCentral::Write> MemoryBleCentral::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

int MemoryBleCentral::count(Op op) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count_if(calls_.begin(), calls_.end(), [op](const Call& c) { return c.op == op; }));
}

bool MemoryBleCentral::scanning() const {
  std::lock_guard lock(mutex_);
  return scanning_;
}

}  // namespace vorena::platform
