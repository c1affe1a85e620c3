#include "printing/bluetooth_printer.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <tuple>
#include <utility>

namespace vorena::printing {

using platform::BleAdapter;
using platform::BleAdapters;
using platform::BleCharacteristic;
using platform::BlePeripheral;
using platform::BlePeripherals;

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

// The cause's code goes on: a printer out of reach stays Unavailable under any prefix.
Error prefixed(const char* prefix, const Error& cause) { return Error{cause.code, std::string(prefix) + cause.text}; }

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Step 1 of both commands: the first adapter, or the text that ends the command.
void obtainAdapter(platform::BleCentral& central, std::function<void(Result<std::shared_ptr<BleAdapter>>)> done) {
  central.adapters([done = std::move(done)](Result<BleAdapters> found) {
    if (!found) return done(Error{ErrorCode::Unavailable, "Bluetooth indisponible: " + found.error()});
    if (found.value().empty() || !found.value().front()) return done(Error{ErrorCode::Unavailable, kNoAdapter});
    done(found.value().front());
  });
}

// Stops the scan, ignoring how that went, then carries on.
void stopScanThen(const std::shared_ptr<BleAdapter>& adapter, std::function<void()> next) {
  adapter->stopScan([adapter, next = std::move(next)](Result<Unit>) { next(); });
}

class Listing : public std::enable_shared_from_this<Listing> {
 public:
  Listing(platform::BleCentral& central, BluetoothTimer& timer, const BluetoothTiming& timing, BluetoothListDone done)
      : central_(central), timer_(timer), timing_(timing), done_(std::move(done)) {}

  void start() {
    obtainAdapter(central_, [self = shared_from_this()](Result<std::shared_ptr<BleAdapter>> adapter) {
      if (!adapter) return self->done_(adapter.failure());
      self->adapter_ = adapter.value();
      self->adapter_->startScan([self](Result<Unit> started) {
        if (!started) return self->done_(prefixed("Recherche Bluetooth impossible: ", started.failure()));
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
      self->seen_ = std::move(seen.value());
      stopScanThen(self->adapter_, [self] { self->readName(0); });
    });
  }

  void readName(std::size_t index) {
    if (index == seen_.size()) return done_(std::move(records_));
    const std::shared_ptr<BlePeripheral>& peripheral = seen_[index];
    if (!peripheral) return readName(index + 1);
    peripheral->properties([self = shared_from_this(), index](Result<std::optional<platform::BleProperties>> props) {
      if (props && props.value() && props.value()->localName)
        self->records_.push_back({peripheralIdText(self->seen_[index]->id()), *props.value()->localName});
      self->readName(index + 1);
    });
  }

  platform::BleCentral& central_;
  BluetoothTimer& timer_;
  const BluetoothTiming timing_;
  BluetoothListDone done_;
  std::shared_ptr<BleAdapter> adapter_;
  BlePeripherals seen_;
  std::vector<BluetoothPrinterRecord> records_;
};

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
    obtainAdapter(central_, [self = shared_from_this()](Result<std::shared_ptr<BleAdapter>> adapter) {
      if (!adapter) return self->done_(adapter.failure());
      self->adapter_ = adapter.value();
      self->adapter_->startScan([self](Result<Unit> started) {
        if (!started) return self->done_(prefixed("Recherche Bluetooth impossible: ", started.failure()));
        self->search(1);
      });
    });
  }

 private:
  void search(int attempt) {
    timer_.after(timing_.attemptPause, [self = shared_from_this(), attempt] {
      self->adapter_->peripherals([self, attempt](Result<BlePeripherals> seen) {
        if (!seen) {
          Error failure = prefixed("Recherche Bluetooth impossible: ", seen.failure());
          return stopScanThen(self->adapter_, [self, failure] { self->done_(failure); });
        }
        for (const auto& peripheral : seen.value()) {
          if (peripheral && peripheralIdText(peripheral->id()) == self->deviceId_) {
            self->printer_ = peripheral;
            return stopScanThen(self->adapter_, [self] { self->connect(); });
          }
        }
        if (attempt < self->timing_.attempts) return self->search(attempt + 1);
        stopScanThen(self->adapter_, [self] { self->done_(Error{ErrorCode::NotFound, kNotFound}); });
      });
    });
  }

  void connect() {
    printer_->connect([self = shared_from_this()](Result<Unit> connected) {
      if (!connected) return self->finish(prefixed("Connexion Bluetooth impossible: ", connected.failure()));
      self->printer_->discoverServices([self](Result<Unit> discovered) {
        if (!discovered) return self->finish(prefixed("Découverte Bluetooth impossible: ", discovered.failure()));
        self->channel_ = chooseWriteCharacteristic(self->printer_->characteristics());
        if (!self->channel_) return self->finish(Error{ErrorCode::Failed, kNoWriteChannel});
        self->type_ = (self->channel_->flags & platform::kGattWriteWithoutResponse)
                          ? platform::BleWriteType::WithoutResponse
                          : platform::BleWriteType::WithResponse;
        self->send(0);
      });
    });
  }

  void send(std::size_t offset) {
    if (offset >= data_.size()) return finish(okStatus());
    const std::size_t end = std::min(offset + kBluetoothChunkSize, data_.size());
    std::vector<std::uint8_t> chunk(data_.begin() + static_cast<std::ptrdiff_t>(offset),
                                    data_.begin() + static_cast<std::ptrdiff_t>(end));
    printer_->write(*channel_, std::move(chunk), type_, [self = shared_from_this(), end](Result<Unit> written) {
      if (!written) return self->finish(prefixed("Envoi Bluetooth impossible: ", written.failure()));
      self->timer_.after(self->timing_.chunkPause, [self, end] { self->send(end); });
    });
  }

  // Every path after a connection attempt ends here: the printer is let go before answering.
  void finish(Status outcome) {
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
  bridge::Json list = bridge::Json::array();
  for (const auto& printer : printers) list.push_back(bridge::Json{{"id", printer.id}, {"name", printer.name}});
  return list;
}

std::string peripheralIdText(const platform::PeripheralId& id) {
  static const char* const kHex = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < id.size(); ++i) {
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
    for (const auto& d : c.descriptors) descriptors.push_back(lower(d));
    return std::make_tuple(lower(c.uuid), lower(c.serviceUuid), c.flags, std::move(descriptors));
  };
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&key](const BleCharacteristic& a, const BleCharacteristic& b) { return key(a) < key(b); });
  auto writable = [](const BleCharacteristic& c) {
    return (c.flags & (platform::kGattWrite | platform::kGattWriteWithoutResponse)) != 0;
  };
  for (const auto& c : candidates) {
    if (writable(c) && std::find(kKnownWriteCharacteristics.begin(), kKnownWriteCharacteristics.end(), lower(c.uuid)) !=
                           kKnownWriteCharacteristics.end())
      return c;
  }
  for (const auto& c : candidates)
    if (writable(c)) return c;
  return std::nullopt;
}

void listBluetoothPrinters(platform::BleCentral& central, BluetoothTimer& timer, const BluetoothTiming& timing,
                           BluetoothListDone done) {
  std::make_shared<Listing>(central, timer, timing, std::move(done))->start();
}

void printOverBluetooth(platform::BleCentral& central, BluetoothTimer& timer, const BluetoothTiming& timing,
                        std::string deviceId, std::vector<std::uint8_t> data, BluetoothPrintDone done) {
  std::make_shared<PrintJob>(central, timer, timing, std::move(deviceId), std::move(data), std::move(done))->start();
}

}  // namespace vorena::printing
