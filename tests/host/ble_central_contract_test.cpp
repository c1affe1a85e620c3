// What every Bluetooth LE central must let the printer logic do, as one table of cases run against
// the in-memory central and against BlueZ (the stand-in on a private bus), through the product's
// own listing and print logic with short waits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <optional>

#include "bluez_stand_in.hpp"
#include "platform/memory_ble_central.hpp"
#include "printing/bluetooth_printer.hpp"

using namespace vorena;
using namespace std::chrono_literals;
using platform::MemoryBleCentral;
using printing::BluetoothPrinterRecord;
using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;

namespace {

// The scan and the pauses shrink to milliseconds, while the limits stay in seconds so that a slow
// but working backend is not cut off. The services limit is the one a case waits out in full,
// which is why it is the shortest.
const printing::BluetoothTiming kShort{.listingScan = 50ms,
                                       .attemptPause = 20ms,
                                       .attempts = 16,
                                       .chunkPause = 1ms,
                                       .adapterLimit = 10s,
                                       .connectLimit = 10s,
                                       .servicesLimit = 2s};

const std::string kService = "000018f0-0000-1000-8000-00805f9b34fb";
// As 128-bit numbers kAe01 is lower than kFf02, and kOther is higher than both; the choice between
// several writable characteristics depends on that order.
const std::string kAe01 = "0000ae01-0000-1000-8000-00805f9b34fb";
const std::string kFf02 = "0000ff02-0000-1000-8000-00805f9b34fb";
const std::string kOther = "49535343-8841-43f4-a8d4-ecbe34729bb3";
const std::string kPrinter = "66:55:44:33:22:11";

// Neutral form of a characteristic that each backend translates for itself: into property bits for
// the in-memory central, into one line of text for BlueZ.
struct Characteristic {
  std::string service, uuid;
  std::vector<std::string> flags;  // BlueZ's names: write, write-without-response, read, notify
};
enum class Services { AtOnce, Late, Never };  // when they appear after the connection

// One write as the device got it. The type is text so that both backends report it in the same
// words.
struct Write {
  std::string uuid;
  std::string type;  // "command" without response, "request" with
  Bytes bytes;
};
struct Received {
  int connects = 0, disconnects = 0;
  // In the order the backend reports them; the printing cases join them again in this order.
  std::vector<Write> writes;
};

// A Bluetooth system as a test sets it up and sees what its devices received.
class BleBackend {
 public:
  // Virtual because the table holds each backend through a pointer to this base and destroys it
  // that way.
  virtual ~BleBackend() = default;
  // A backend that needs outside help to start overrides this; the test stops before its case when
  // it is false.
  virtual bool ready() const { return true; }
  virtual platform::BleCentral& central() = 0;
  // The system's one adapter; before any device.
  virtual void addAdapter() = 0;
  // An empty name means that the device is seen without one. The default for `services` is found
  // only in calls through this base, as the overrides declare none.
  virtual void addPrinter(const std::string& address, std::optional<std::string> name,
                          const std::vector<Characteristic>& characteristics, Services services = Services::AtOnce) = 0;
  // The identifier the commands use for the device at `address`, seen or not.
  virtual std::string idOf(const std::string& address) = 0;
  virtual Received received(const std::string& address) = 0;
  virtual std::pair<int, int> scans() = 0;  // scans started, stopped
};

// Runs the cases on the in-memory central. It keeps no counts of its own: what a device received
// is worked out from the fake's log of calls and writes.
class MemoryBackend final : public BleBackend {
 public:
  platform::BleCentral& central() override { return fake(); }
  // Only sets a flag that is read when the fake is built, so it has no effect once anything has
  // touched the fake.
  void addAdapter() override { hasAdapter_ = true; }
  void addPrinter(const std::string& address, std::optional<std::string> name,
                  const std::vector<Characteristic>& characteristics, Services services) override {
    MemoryBleCentral::Device device{.id = peripheralId(address), .name = std::move(name)};
    // The UUID comes first and the service second here, the reverse of the order in the tests' own
    // Characteristic. The empty last field means no descriptors.
    for (const auto& c : characteristics) device.characteristics.push_back({c.uuid, c.service, bits(c.flags), {}});
    fake().addDevice(std::move(device));
    // Answering later changes nothing here: the fake answers at once or never.
    if (services == Services::Never) fake().silenceOn(MemoryBleCentral::Op::Discover);
  }
  std::string idOf(const std::string& address) override { return printing::peripheralIdText(peripheralId(address)); }
  Received received(const std::string& address) override {
    Received r;
    // The log covers every device, so calls for other identifiers are skipped. Each comparison
    // below adds 1 when it holds and 0 when it does not.
    for (const auto& call : fake().calls()) {
      if (call.device != peripheralId(address)) continue;
      r.connects += call.op == MemoryBleCentral::Op::Connect;
      r.disconnects += call.op == MemoryBleCentral::Op::Disconnect;
    }
    for (const auto& w : fake().writes())
      if (w.device == peripheralId(address))
        r.writes.push_back({w.characteristic, w.type == platform::BleWriteType::WithoutResponse ? "command" : "request", w.bytes});
    return r;
  }
  std::pair<int, int> scans() override {
    return {fake().count(MemoryBleCentral::Op::StartScan), fake().count(MemoryBleCentral::Op::StopScan)};
  }

 private:
  // Builds the central at its first use, which gives addAdapter the chance to come first. A case
  // that never adds an adapter thus gets a central without one.
  MemoryBleCentral& fake() {
    if (!fake_) fake_.emplace(hasAdapter_);
    return *fake_;
  }
  // Writes the six address bytes at the end of a zeroed identifier: for "66:55:44:33:22:11", index
  // 10 holds 0x66 and index 15 holds 0x11. Each byte spans three characters with its colon, hence
  // the step of 3. The result depends on the address alone, so it can be asked for a device that
  // was never added.
  static platform::PeripheralId peripheralId(const std::string& address) {
    platform::PeripheralId id{};
    for (std::size_t i = 0; i < 6 && i * 3 < address.size(); ++i)  // "66:55:44:33:22:11"
      id[10 + i] = static_cast<std::uint8_t>(std::stoi(address.substr(i * 3, 2), nullptr, 16));
    return id;
  }
  // Turns the names into property bits: {"read", "notify"} gives 0x02 | 0x10 = 0x12. A name
  // outside the four adds nothing.
  static std::uint32_t bits(const std::vector<std::string>& flags) {
    std::uint32_t b = 0;
    for (const auto& f : flags)
      b |= f == "read" ? 0x02 : f == "write-without-response" ? 0x04 : f == "write" ? 0x08 : f == "notify" ? 0x10 : 0;
    return b;
  }

  bool hasAdapter_ = false;
  std::optional<MemoryBleCentral> fake_;
};

// Runs the cases on the BlueZ central. Devices are described to the simulated bus as text
// arguments, and what they received comes back as JSON.
class BluezBackend final : public BleBackend {
 public:
  bool ready() const override { return standIn_.started(); }
  platform::BleCentral& central() override { return standIn_.central(); }
  // The identifiers are derived from the adapter's address as well as the device's, so idOf must
  // be called after this to match what the central reports.
  void addAdapter() override { adapter_ = standIn_.addAdapter(); }
  void addPrinter(const std::string& address, std::optional<std::string> name,
                  const std::vector<Characteristic>& characteristics, Services services) override {
    std::vector<std::string> args;
    if (services == Services::Late) args.push_back("--late");
    if (services == Services::Never) args.push_back("--unresolved");
    for (const auto& c : characteristics) {
      std::string flags;
      // Joins the flags with plus signs and puts none before the first: {"read", "notify"} becomes
      // "read+notify".
      for (const auto& f : c.flags) flags += (flags.empty() ? "" : "+") + f;
      args.push_back(c.service + "/" + c.uuid + "/" + flags);
    }
    // A dash takes the place of the name for a device that has none.
    standIn_.addPrinter(address, name.value_or("-"), args);
  }
  std::string idOf(const std::string& address) override {
    return printing::peripheralIdText(platform::bluezPeripheralId(adapter_, address));
  }
  Received received(const std::string& address) override {
    const auto got = standIn_.received(address);
    Received r{got["connects"].get<int>(), got["disconnects"].get<int>(), {}};
    for (const auto& w : got["writes"]) r.writes.push_back({w["uuid"], w["type"], w["bytes"].get<Bytes>()});
    return r;
  }
  std::pair<int, int> scans() override {
    const auto got = standIn_.scans();
    return {got["starts"].get<int>(), got["stops"].get<int>()};
  }

 private:
  test::BluezStandIn standIn_;
  // The case without an adapter still asks for an identifier, and this address lets it get a
  // well-formed one.
  std::string adapter_ = "00:01:02:03:04:05";  // until the adapter is added
};

// ---- the commands' logic over the backend ----------------------------------------------------

struct Commands {
  // Held by reference, so the backend has to outlive this object; the test body owns it for the
  // whole case.
  BleBackend& system;
  std::unique_ptr<printing::BluetoothTimer> timer = printing::makeBluetoothTimer();

  // Turns the callback into a blocking call. The limits in kShort add up to 22 s, so a step that
  // is never answered should end on the logic's own limit first; the 30 s here keep the run from
  // hanging if the callback never comes.
  Result<std::vector<BluetoothPrinterRecord>> list() {
    std::promise<Result<std::vector<BluetoothPrinterRecord>>> p;
    printing::listBluetoothPrinters(system.central(), *timer, kShort, [&p](auto r) { p.set_value(std::move(r)); });
    auto f = p.get_future();
    if (f.wait_for(30s) != std::future_status::ready) return Error{ErrorCode::Timeout, "no answer within 30 s"};
    return f.get();
  }
  // Waits in the same way as list(). It can be called on a temporary Commands, since the timer
  // inside lives until the end of the full expression, by which time the answer is there.
  Status print(const std::string& deviceId, Bytes data) {
    std::promise<Status> p;
    printing::printOverBluetooth(system.central(), *timer, kShort, deviceId, std::move(data),
                                 [&p](Status s) { p.set_value(std::move(s)); });
    auto f = p.get_future();
    if (f.wait_for(30s) != std::future_status::ready) return Error{ErrorCode::Timeout, "no answer within 30 s"};
    return f.get();
  }
};

// Counts down from 255 and starts again every 256 bytes: index 0 gives 255, index 255 gives 0,
// index 256 gives 255. The chunks of a 400-byte print start with 255, 75 and 151, so a swapped or
// repeated chunk shows in the rebuilt data.
Bytes sequence(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(255 - i % 256);
  return b;
}

// ---- the cases ------------------------------------------------------------------------------

void theListingGivesNamedDevicesWithStableIdentifiers(BleBackend& system) {
  system.addAdapter();
  system.addPrinter(kPrinter, "Imprimante BT", {{kService, kAe01, {"write-without-response"}}});
  system.addPrinter("66:55:44:33:22:12", std::nullopt, {});  // seen without a name
  Commands commands{system};
  auto first = commands.list();
  ASSERT_TRUE(first.ok()) << first.error();
  // The nameless device is left out, and the identifier is the one the backend computes from the
  // address by itself.
  EXPECT_THAT(first.value(), ElementsAre(BluetoothPrinterRecord{system.idOf(kPrinter), "Imprimante BT"}));
  // A second listing has to find the same identifiers, because a later print relies on one that an
  // earlier listing gave. Each listing starts and stops a scan of its own, hence the two and two
  // below.
  auto again = commands.list();
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again.value(), first.value());
  EXPECT_EQ(system.scans(), std::make_pair(2, 2));
}

// The received writes rebuild the bytes in 180-byte chunks, on the chosen characteristic.
std::function<void(BleBackend&)> printsOver(std::vector<Characteristic> offered, Services services,
                                            std::string written, std::string type) {
  // Captures by value, because the case runs after the arguments, temporaries of the table, are
  // gone.
  return [=](BleBackend& system) {
    system.addAdapter();
    system.addPrinter(kPrinter, "Imprimante BT", offered, services);
    // Enough for two full chunks and a shorter last one: 180 + 180 + 40.
    const Bytes data = sequence(400);
    auto printed = Commands{system}.print(system.idOf(kPrinter), data);
    ASSERT_TRUE(printed.ok()) << printed.error();

    const Received got = system.received(kPrinter);
    EXPECT_EQ(got.connects, 1);
    EXPECT_EQ(got.disconnects, 1);
    std::vector<std::size_t> sizes;
    Bytes rebuilt;
    for (const auto& w : got.writes) {
      EXPECT_EQ(w.uuid, written);
      EXPECT_EQ(w.type, type);
      sizes.push_back(w.bytes.size());
      rebuilt.insert(rebuilt.end(), w.bytes.begin(), w.bytes.end());
    }
    EXPECT_THAT(sizes, ElementsAre(180u, 180u, 40u));
    EXPECT_EQ(rebuilt, data);
  };
}

void aReadAndNotifyOnlyPrinterIsDisconnectedWithItsText(BleBackend& system) {
  system.addAdapter();
  system.addPrinter(kPrinter, "Imprimante BT", {{kService, kOther, {"read", "notify"}}});
  // What the characteristics allow is known only after discovery, so the printer is connected to
  // first and then has to be released, though nothing is written.
  auto printed = Commands{system}.print(system.idOf(kPrinter), sequence(10));
  ASSERT_FALSE(printed.ok());
  EXPECT_EQ(printed.error(), "Cette imprimante n'expose aucun canal d'écriture.");
  const Received got = system.received(kPrinter);
  EXPECT_EQ(got.connects, 1);
  EXPECT_EQ(got.disconnects, 1);
  EXPECT_TRUE(got.writes.empty());
}

void aDeviceThatNeverAppearsIsNotFound(BleBackend& system) {
  system.addAdapter();
  system.addPrinter(kPrinter, "Imprimante BT", {{kService, kAe01, {"write"}}});
  // A printer is in range, but not the one asked for: it must not be connected to. The single scan
  // started and stopped shows that all the attempts share one scan.
  auto printed = Commands{system}.print(system.idOf("66:55:44:33:22:99"), sequence(10));
  ASSERT_FALSE(printed.ok());
  EXPECT_EQ(printed.error(), "Imprimante Bluetooth introuvable. Vérifiez qu'elle est allumée et à portée.");
  EXPECT_EQ(printed.code(), ErrorCode::NotFound);
  EXPECT_EQ(system.received(kPrinter).connects, 0);
  EXPECT_EQ(system.scans(), std::make_pair(1, 1));
}

void withoutAnAdapterBothCommandsSaySo(BleBackend& system) {
  // No adapter is added before this, so both commands must fail at their first step. The second
  // also shows that a failed listing does not change how a print on the same central ends.
  Commands commands{system};
  auto listed = commands.list();
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error(), "Aucun adaptateur Bluetooth détecté.");
  auto printed = commands.print(system.idOf(kPrinter), {1});
  ASSERT_FALSE(printed.ok());
  EXPECT_EQ(printed.error(), "Aucun adaptateur Bluetooth détecté.");
  EXPECT_EQ(printed.code(), ErrorCode::Unavailable);
}

// The wait ends at the printer logic's limit, whoever the backend, and the printer is let go.
void servicesThatNeverAppearEndThePrintAtItsLimit(BleBackend& system) {
  system.addAdapter();
  system.addPrinter(kPrinter, "Imprimante BT", {{kService, kAe01, {"write"}}}, Services::Never);
  // Connecting works and only the services stay away, so the print ends after the 2 s that kShort
  // allows them.
  auto printed = Commands{system}.print(system.idOf(kPrinter), sequence(10));
  ASSERT_FALSE(printed.ok());
  EXPECT_EQ(printed.error(), "Découverte Bluetooth impossible: les services de l'appareil ne sont pas apparus à temps");
  EXPECT_EQ(printed.code(), ErrorCode::Timeout);
  const Received got = system.received(kPrinter);
  EXPECT_EQ(got.connects, 1);
  EXPECT_EQ(got.disconnects, 1);
  EXPECT_TRUE(got.writes.empty());
}

// ---- the table over both backends --------------------------------------------------------------

struct Backend {
  const char* name;
  // Called once in each test, so no device, count or scan carries over from one case to the next.
  std::function<std::unique_ptr<BleBackend>()> make;
};
struct Case {
  const char* name;
  std::function<void(BleBackend&)> run;
};

// Each pairing of a backend with a case is a test of its own: two backends and eight cases make
// sixteen.
class BleCentralContract : public ::testing::TestWithParam<std::tuple<Backend, Case>> {};

TEST_P(BleCentralContract, Holds) {
  auto system = std::get<0>(GetParam()).make();
  // Stops here if the backend could not start, so that its absence is not reported as a broken
  // contract.
  ASSERT_TRUE(system->ready());
  std::get<1>(GetParam()).run(*system);
}

// Where several characteristics are offered, the expected one is not the first: kFf02 can be
// written to and comes before kAe01, yet the lower UUID wins. A characteristic with "write" is
// expected to get requests, one with only "write-without-response" to get commands.
INSTANTIATE_TEST_SUITE_P(
    BleCentral, BleCentralContract,
    ::testing::Combine(
        ::testing::Values(Backend{"Memory", [] { return std::make_unique<MemoryBackend>(); }},
                          Backend{"Bluez", [] { return std::make_unique<BluezBackend>(); }}),
        ::testing::Values(
            Case{"TheListingGivesNamedDevicesWithStableIdentifiers", theListingGivesNamedDevicesWithStableIdentifiers},
            Case{"PrintsOnAKnownCharacteristicWithoutResponse",
                 printsOver({{kService, kFf02, {"write"}},
                             {kService, kAe01, {"write-without-response"}},
                             {kService, kOther, {"read", "notify"}}},
                            Services::AtOnce, kAe01, "command")},
            Case{"PrintsOnAnUnknownCharacteristicWithResponse",
                 printsOver({{kService, kOther, {"read", "write", "notify"}}}, Services::AtOnce, kOther, "request")},
            // The services resolve some time after the connection, announced by a signal.
            Case{"PrintsOnceTheServicesResolveLate",
                 printsOver({{kService, kAe01, {"write"}}}, Services::Late, kAe01, "request")},
            Case{"AReadAndNotifyOnlyPrinterIsDisconnectedWithItsText", aReadAndNotifyOnlyPrinterIsDisconnectedWithItsText},
            Case{"ADeviceThatNeverAppearsIsNotFound", aDeviceThatNeverAppearsIsNotFound},
            Case{"WithoutAnAdapterBothCommandsSaySo", withoutAnAdapterBothCommandsSaySo},
            Case{"ServicesThatNeverAppearEndThePrintAtItsLimit", servicesThatNeverAppearEndThePrintAtItsLimit})),
    [](const auto& info) {
      // Gives names such as "Bluez_PrintsOnceTheServicesResolveLate". GoogleTest accepts only
      // letters, digits and underscores here and needs each name to be unique, which also binds
      // the names in both tables.
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

}  // namespace
