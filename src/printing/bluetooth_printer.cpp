/*
 * Both commands obtain an adapter and start a scan, then part ways. The listing lets the scan run
 * once and reads the names of what was seen; the print looks repeatedly for one id, connects,
 * picks a writable characteristic and sends the data in chunks. Listing and PrintJob hold the
 * state of one call, and their callbacks keep them alive from step to step. withinLimit bounds the
 * adapter, connection and discovery steps. A scan that started is stopped before the command
 * answers or connects.
 */
#include "printing/bluetooth_printer.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>

#include "base/text.hpp"

namespace vorena::printing {

using platform::BleAdapter;
using platform::BleAdapters;
using platform::BleCharacteristic;
using platform::BleDone;
using platform::BlePeripheral;
using platform::BlePeripherals;

// Entries must be lowercase: chooseWriteCharacteristic lowercases a candidate's UUID before
// looking for it here.
const std::vector<std::string> kKnownWriteCharacteristics = {
    "00002af1-0000-1000-8000-00805f9b34fb",
    "0000ae01-0000-1000-8000-00805f9b34fb",
    "0000fee8-0000-1000-8000-00805f9b34fb",
    "0000ff02-0000-1000-8000-00805f9b34fb",
};

namespace {

const char* const kNoAdapter = "Aucun adaptateur Bluetooth détecté.";
const char* const kNotFound = "Imprimante Bluetooth introuvable. Vérifiez qu'elle est allumée et à portée.";
const char* const kNoWriteChannel = "Cette imprimante n'expose aucun canal d'écriture.";
const char* const kAdapterLate = "Bluetooth indisponible: le système Bluetooth n'a pas répondu à temps.";
const char* const kConnectLate = "l'imprimante n'a pas répondu à temps";
const char* const kServicesLate = "les services de l'appareil ne sont pas apparus à temps";

// The cause's code unless another is given: a timeout stays a timeout under its prefix.
Error prefixed(const char* prefix, const Error& cause, std::optional<ErrorCode> code = std::nullopt) {
  return Error{code.value_or(cause.code), std::string(prefix) + cause.text};
}

// Runs `operation` and calls `done` once: with its answer, or with `late` once `limit` has passed
// (an answer after that is dropped). A stack that never answers cannot hold a command forever,
// whatever the backend; no wait is armed for an answer given at once.
template <typename T>
void withinLimit(BluetoothTimer& timer, std::chrono::milliseconds limit, Error late,
                 const std::function<void(platform::BleDone<T>)>& operation, platform::BleDone<T> done) {
  // Shared by the operation's answer and the timer's, which may come on different threads; the
  // mutex decides which of the two takes the callback.
  struct Pending {
    std::mutex mutex;
    platform::BleDone<T> done;  // emptied by the first answer
  };
  auto pending = std::make_shared<Pending>();
  pending->done = std::move(done);
  auto answer = [pending](Result<T> outcome) {
    platform::BleDone<T> first;
    {
      std::lock_guard lock(pending->mutex);
      std::swap(first, pending->done);
    }
    // Called with the mutex released, so the steps the callback starts do not run under the lock.
    // Whoever comes second has swapped out an empty function and does nothing.
    if (first) first(std::move(outcome));
  };
  operation(answer);
  {
    std::lock_guard lock(pending->mutex);
    if (!pending->done) return;
  }
  // This wait is not cancelled when the operation answers in time: it still fires, finds the
  // callback gone and has no effect.
  timer.after(limit, [answer, late = std::move(late)] { answer(late); });
}

// Step 1 of both commands: the first adapter, or the text that ends the command. The system's
// state decides: not answering in time, failing (off, refused) or without any adapter.
void obtainAdapter(platform::BleCentral& central, BluetoothTimer& timer, const BluetoothTiming& timing,
                   platform::BleDone<std::shared_ptr<BleAdapter>> done) {
  withinLimit<std::shared_ptr<BleAdapter>>(
      timer, timing.adapterLimit, Error{ErrorCode::Timeout, kAdapterLate},
      [&central](platform::BleDone<std::shared_ptr<BleAdapter>> answer) {
        central.adapters([answer = std::move(answer)](Result<BleAdapters> found) {
          // The cause's text is kept but its code is replaced by Unavailable, even if it was a
          // timeout; the limit's own error does not pass here and stays Timeout.
          if (!found) return answer(prefixed("Bluetooth indisponible: ", found.failure(), ErrorCode::Unavailable));
          if (found.value().empty() || !found.value().front()) return answer(Error{ErrorCode::Unavailable, kNoAdapter});
          answer(found.value().front());
        });
      },
      std::move(done));
}

// Stops the scan, ignoring how that went, then carries on.
void stopScanThen(const std::shared_ptr<BleAdapter>& adapter, std::function<void()> next) {
  // The callback holds the adapter, so the adapter lives at least until the stop has been
  // answered.
  adapter->stopScan([adapter, next = std::move(next)](Result<Unit>) { next(); });
}

// One listing call. It must be owned by a shared_ptr before start runs, because each step hands
// shared_from_this to the next callback; the object goes away when the last of these is released.
class Listing : public std::enable_shared_from_this<Listing> {
 public:
  Listing(platform::BleCentral& central, BluetoothTimer& timer, const BluetoothTiming& timing, BluetoothListDone done)
      : central_(central), timer_(timer), timing_(timing), done_(std::move(done)) {}

  void start() {
    obtainAdapter(central_, timer_, timing_, [self = shared_from_this()](Result<std::shared_ptr<BleAdapter>> adapter) {
      if (!adapter) return self->done_(adapter.failure());
      self->adapter_ = adapter.value();
      self->adapter_->startScan([self](Result<Unit> started) {
        if (!started) return self->done_(prefixed("Recherche Bluetooth impossible: ", started.failure()));
        // The scan keeps running during this wait, 4000 ms by default, and the devices are looked
        // at once, at its end.
        self->timer_.after(self->timing_.listingScan, [self] { self->collect(); });
      });
    });
  }

 private:
  void collect() {
    adapter_->peripherals([self = shared_from_this()](Result<BlePeripherals> seen) {
      if (!seen) {
        Error failure = prefixed("Recherche Bluetooth impossible: ", seen.failure());
        return stopScanThen(self->adapter_, [self, failure] { self->done_(failure); });
      }
      // Kept in the object because readName returns to it by index after each asynchronous answer.
      self->seen_ = std::move(seen.value());
      stopScanThen(self->adapter_, [self] { self->readName(0); });
    });
  }

  // Reads one peripheral at a time, the next only after the previous has answered. With three
  // seen, the index goes 0, 1, 2, and at 3 the records are handed over; with none seen, the first
  // call answers with an empty list.
  void readName(std::size_t index) {
    if (index == seen_.size()) return done_(std::move(records_));
    const std::shared_ptr<BlePeripheral>& peripheral = seen_[index];
    if (!peripheral) return readName(index + 1);
    peripheral->properties([self = shared_from_this(), index](Result<std::optional<platform::BleProperties>> props) {
      // A failed read or a missing name leaves that device out without ending the listing. A name
      // that is present but empty is still listed.
      if (props && props.value() && props.value()->localName)
        self->records_.push_back({peripheralIdText(self->seen_[index]->id()), *props.value()->localName});
      self->readName(index + 1);
    });
  }

  platform::BleCentral& central_;
  BluetoothTimer& timer_;
  // A copy, so the caller's timing need not outlive the call, unlike the central and the timer,
  // which are held by reference.
  const BluetoothTiming timing_;
  BluetoothListDone done_;
  std::shared_ptr<BleAdapter> adapter_;
  BlePeripherals seen_;
  std::vector<BluetoothPrinterRecord> records_;
};

// One print call, kept alive by its callbacks as Listing is. The steps run in the order start,
// search, connect, discover, send, finish; failures before connect answer through done_ directly,
// because there is no connection to let go.
class PrintJob : public std::enable_shared_from_this<PrintJob> {
 public:
  PrintJob(platform::BleCentral& central, BluetoothTimer& timer, const BluetoothTiming& timing, std::string deviceId,
           std::vector<std::uint8_t> data, BluetoothPrintDone done)
      : central_(central),
        timer_(timer),
        timing_(timing),
        deviceId_(std::move(deviceId)),
        data_(std::move(data)),
        done_(std::move(done)) {}

  void start() {
    obtainAdapter(central_, timer_, timing_, [self = shared_from_this()](Result<std::shared_ptr<BleAdapter>> adapter) {
      if (!adapter) return self->done_(adapter.failure());
      self->adapter_ = adapter.value();
      self->adapter_->startScan([self](Result<Unit> started) {
        if (!started) return self->done_(prefixed("Recherche Bluetooth impossible: ", started.failure()));
        self->search(1);
      });
    });
  }

 private:
  // Waits first, then looks, so the scan has time to find something. With the default 16 attempts
  // of 500 ms, the last look comes after at least 8 seconds. A failed look ends the search at
  // once; only an absent printer leads to another attempt.
  void search(int attempt) {
    timer_.after(timing_.attemptPause, [self = shared_from_this(), attempt] {
      self->adapter_->peripherals([self, attempt](Result<BlePeripherals> seen) {
        if (!seen) {
          Error failure = prefixed("Recherche Bluetooth impossible: ", seen.failure());
          return stopScanThen(self->adapter_, [self, failure] { self->done_(failure); });
        }
        for (const auto& peripheral : seen.value()) {
          // An exact text comparison: the device id must have the lowercase, hyphenated form that
          // peripheralIdText gives, as the listing returned it.
          if (peripheral && peripheralIdText(peripheral->id()) == self->deviceId_) {
            self->printer_ = peripheral;
            // The connection starts only once the stop has been answered, so the scan is not
            // knowingly left running beside it.
            return stopScanThen(self->adapter_, [self] { self->connect(); });
          }
        }
        if (attempt < self->timing_.attempts) return self->search(attempt + 1);
        stopScanThen(self->adapter_, [self] { self->done_(Error{ErrorCode::NotFound, kNotFound}); });
      });
    });
  }

  void connect() {
    auto printer = printer_;
    withinLimit<Unit>(
        timer_, timing_.connectLimit, Error{ErrorCode::Timeout, kConnectLate},
        [printer](BleDone<Unit> answer) { printer->connect(std::move(answer)); },
        [self = shared_from_this()](Result<Unit> connected) {
          // Goes through finish even on a timeout, since the attempt may still be under way in the
          // stack.
          if (!connected) return self->finish(prefixed("Connexion Bluetooth impossible: ", connected.failure()));
          self->discover();
        });
  }

  void discover() {
    auto printer = printer_;
    withinLimit<Unit>(
        timer_, timing_.servicesLimit, Error{ErrorCode::Timeout, kServicesLate},
        [printer](BleDone<Unit> answer) { printer->discoverServices(std::move(answer)); },
        [self = shared_from_this()](Result<Unit> discovered) {
          if (!discovered) return self->finish(prefixed("Découverte Bluetooth impossible: ", discovered.failure()));
          // Read only after discovery has succeeded, and stored before send, which dereferences
          // channel_ without checking it.
          self->channel_ = chooseWriteCharacteristic(self->printer_->characteristics());
          if (!self->channel_) return self->finish(Error{ErrorCode::Unavailable, kNoWriteChannel});
          // Without response wins when the characteristic offers both kinds of write. The other
          // branch means kGattWrite is set, because the choice returns only writable
          // characteristics.
          self->type_ = (self->channel_->flags & platform::kGattWriteWithoutResponse)
                            ? platform::BleWriteType::WithoutResponse
                            : platform::BleWriteType::WithResponse;
          self->send(0);
        });
  }

  // Sends one chunk and comes back with its end as the next offset. For 400 bytes the chunks are 0
  // to 180, 180 to 360 and 360 to 400, then offset 400 finishes. Empty data finishes successfully
  // without any write.
  void send(std::size_t offset) {
    if (offset >= data_.size()) return finish(okStatus());
    const std::size_t end = std::min(offset + kBluetoothChunkSize, data_.size());
    std::vector<std::uint8_t> chunk(data_.begin() + static_cast<std::ptrdiff_t>(offset),
                                    data_.begin() + static_cast<std::ptrdiff_t>(end));
    printer_->write(*channel_, std::move(chunk), type_, [self = shared_from_this(), end](Result<Unit> written) {
      if (!written) return self->finish(prefixed("Envoi Bluetooth impossible: ", written.failure()));
      // The pause follows the last chunk too, so it also separates the final write from the
      // disconnection.
      self->timer_.after(self->timing_.chunkPause, [self, end] { self->send(end); });
    });
  }

  // Every path after a connection attempt ends here: the printer is let go before answering.
  void finish(Status outcome) {
    // The command's outcome is passed on whatever the disconnection returned: a failure to
    // disconnect does not turn a finished print into an error.
    printer_->disconnect([self = shared_from_this(), outcome = std::move(outcome)](Result<Unit>) { self->done_(outcome); });
  }

  platform::BleCentral& central_;
  BluetoothTimer& timer_;
  const BluetoothTiming timing_;
  const std::string deviceId_;
  const std::vector<std::uint8_t> data_;
  BluetoothPrintDone done_;
  std::shared_ptr<BleAdapter> adapter_;
  std::shared_ptr<BlePeripheral> printer_;
  std::optional<BleCharacteristic> channel_;
  platform::BleWriteType type_ = platform::BleWriteType::WithResponse;
};

}  // namespace

bridge::Json toJson(const std::vector<BluetoothPrinterRecord>& printers) {
  // Starts as an array so that no printers gives an empty array.
  bridge::Json list = bridge::Json::array();
  for (const auto& printer : printers) list.push_back(bridge::Json{{"id", printer.id}, {"name", printer.name}});
  return list;
}

std::string peripheralIdText(const platform::PeripheralId& id) {
  static const char* const kHex = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < id.size(); ++i) {
    // Hyphens go before bytes 4, 6, 8 and 10. Sixteen bytes give 32 digits and 4 hyphens, the 36
    // characters reserved above; a byte 0x0a is written "0a", keeping its leading zero.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kHex[id[i] >> 4]);
    text.push_back(kHex[id[i] & 0x0f]);
  }
  return text;
}

std::optional<BleCharacteristic> chooseWriteCharacteristic(std::vector<BleCharacteristic> candidates) {
  // Lowercase UUID texts of equal length order exactly as the 128-bit numbers they write.
  auto key = [](const BleCharacteristic& c) {
    std::vector<std::string> descriptors;
    for (const auto& d : c.descriptors) descriptors.push_back(text::asciiLower(d));
    // The UUID decides first and the later fields only break ties, so the choice does not depend
    // on the order in which the stack reports them.
    return std::make_tuple(text::asciiLower(c.uuid), text::asciiLower(c.serviceUuid), c.flags, std::move(descriptors));
  };
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&key](const BleCharacteristic& a, const BleCharacteristic& b) { return key(a) < key(b); });
  auto writable = [](const BleCharacteristic& c) {
    return (c.flags & (platform::kGattWrite | platform::kGattWriteWithoutResponse)) != 0;
  };
  // Being known is not enough. If 00002af1 is read-only and 0000ae01 is writable, the first sorts
  // ahead but is passed over, and 0000ae01 is returned.
  for (const auto& c : candidates) {
    if (writable(c) && std::find(kKnownWriteCharacteristics.begin(), kKnownWriteCharacteristics.end(), text::asciiLower(c.uuid)) !=
                           kKnownWriteCharacteristics.end())
      return c;
  }
  // Reached when no known characteristic is writable: the lowest writable one in the same order is
  // taken.
  for (const auto& c : candidates)
    if (writable(c)) return c;
  return std::nullopt;
}

void listBluetoothPrinters(platform::BleCentral& central, BluetoothTimer& timer, const BluetoothTiming& timing,
                           BluetoothListDone done) {
  // The temporary pointer is gone when this returns; from then on only the pending callbacks own
  // the listing.
  std::make_shared<Listing>(central, timer, timing, std::move(done))->start();
}

void printOverBluetooth(platform::BleCentral& central, BluetoothTimer& timer, const BluetoothTiming& timing,
                        std::string deviceId, std::vector<std::uint8_t> data, BluetoothPrintDone done) {
  // The job takes over the id and the data, so the caller need not keep either while chunks are
  // being sent.
  std::make_shared<PrintJob>(central, timer, timing, std::move(deviceId), std::move(data), std::move(done))->start();
}

}  // namespace vorena::printing
