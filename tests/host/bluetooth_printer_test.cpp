// Bluetooth LE receipt printers: the listing, the search, the choice of characteristic, the paced
// chunks and the release of the printer, over the in-memory central; then both commands through
// the router.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "host_fixture.hpp"
#include "platform/memory_ble_central.hpp"
#include "printing/bluetooth_printer.hpp"

using namespace vorena;
using namespace std::chrono_literals;
using bridge::Json;
using platform::BleCharacteristic;
using platform::BleWriteType;
using platform::MemoryBleCentral;
using platform::PeripheralId;
using printing::BluetoothPrinterRecord;
using printing::BluetoothTiming;
using Op = MemoryBleCentral::Op;
using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

const char* const kNotFound = "Imprimante Bluetooth introuvable. Vérifiez qu'elle est allumée et à portée.";
const char* const kNoWriteChannel = "Cette imprimante n'expose aucun canal d'écriture.";

// kAf1, kAe01, kFee8 and kFf02 rise in this order as 128-bit numbers. kOther is above all four,
// because its first group is 49535343 where theirs start with 0000. The choices expected below
// rest on this order.
const std::string kAf1 = "00002af1-0000-1000-8000-00805f9b34fb";
const std::string kAe01 = "0000ae01-0000-1000-8000-00805f9b34fb";
const std::string kFee8 = "0000fee8-0000-1000-8000-00805f9b34fb";
const std::string kFf02 = "0000ff02-0000-1000-8000-00805f9b34fb";
const std::string kOther = "49535343-8841-43f4-a8d4-ecbe34729bb3";
const std::string kService = "000018f0-0000-1000-8000-00805f9b34fb";
const std::string kService2 = "0000ff00-0000-1000-8000-00805f9b34fb";

// Property bits of a characteristic. One with kWwr alone is written to without response and one
// with kWrite alone with response, as the print tests check.
constexpr std::uint32_t kRead = 0x02, kNotify = 0x10, kWwr = 0x04, kWrite = 0x08;

// Bytes rising from 0x10, with the last one replaced: idOf(0x42) is 10, 11 and so on up to 1e,
// then 42. Devices in these tests therefore differ in their last byte alone.
PeripheralId idOf(std::uint8_t last) {
  PeripheralId id{};
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(0x10 + i);
  id[15] = last;
  return id;
}

// The product's waits, counted as asked for and then run at once on the real timer.
class RecordingTimer final : public printing::BluetoothTimer {
 public:
  // The wait is noted before the job is handed on, so a test that has its answer also sees the
  // waits that led to it. The lock covers the list only and is free again before the real timer is
  // called. A limit would fire at once too, so the tests also depend on the logic asking for none
  // when a step has been answered immediately.
  void after(std::chrono::milliseconds delay, std::function<void()> job) override {
    {
      std::lock_guard lock(mutex_);
      delays_.push_back(delay);
    }
    real_->after(0ms, std::move(job));
  }
  // Returns a copy made under the lock, so it can be read while `after` may still be adding to the
  // list.
  std::vector<std::chrono::milliseconds> delays() const {
    std::lock_guard lock(mutex_);
    return delays_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::chrono::milliseconds> delays_;
  // Declared last and so destroyed first, while the mutex and the list that `after` uses still
  // exist.
  std::unique_ptr<printing::BluetoothTimer> real_ = printing::makeBluetoothTimer();
};

// The default values, so the waits checked below are those of the product: 4000 ms of scanning for
// a listing, 500 ms before each look for a printer, 20 ms after each chunk, and limits of 30 s or
// 60 s.
const BluetoothTiming kProduct{};

// Blocks until the callback has answered. The 10 s are real time, unlike the recorded waits, and
// have their own text, so a callback that never comes is not mistaken for one of the product's
// limits.
Result<std::vector<BluetoothPrinterRecord>> listWith(MemoryBleCentral& central, RecordingTimer& timer) {
  std::promise<Result<std::vector<BluetoothPrinterRecord>>> p;
  printing::listBluetoothPrinters(central, timer, kProduct, [&p](auto r) { p.set_value(std::move(r)); });
  auto f = p.get_future();
  if (f.wait_for(10s) != std::future_status::ready) return Error{ErrorCode::Timeout, "no answer within 10 s"};
  return f.get();
}

// The print's counterpart of listWith. The timer comes from the caller, who reads its delays
// afterwards; they add up over calls, so each print that is checked needs a new one.
Status printWith(MemoryBleCentral& central, RecordingTimer& timer, const std::string& deviceId, Bytes data) {
  std::promise<Status> p;
  printing::printOverBluetooth(central, timer, kProduct, deviceId, std::move(data), [&p](Status s) { p.set_value(std::move(s)); });
  auto f = p.get_future();
  if (f.wait_for(10s) != std::future_status::ready) return Error{ErrorCode::Timeout, "no answer within 10 s"};
  return f.get();
}

// Gives 3, 10, 17 and so on, cut to a byte. 7 and 256 share no factor, so the pattern repeats only
// every 256 bytes, and chunks that start 180 bytes apart have different contents: the first three
// begin with 3, 239 and 219.
Bytes sequence(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return b;
}

// The one device that answers to kPrinterId. `seenFrom` counts the looks at the peripherals from
// 1: with 3, the first two do not report it.
MemoryBleCentral::Device printer(std::vector<BleCharacteristic> characteristics, int seenFrom = 1) {
  return {.id = idOf(0x42), .name = "Imprimante", .characteristics = std::move(characteristics), .seenFromListing = seenFrom};
}

// The text of idOf(0x42), written out so that the conversion is checked against a fixed value and
// not against itself.
const std::string kPrinterId = "10111213-1415-1617-1819-1a1b1c1d1e42";

}  // namespace

// ---- identifiers and the choice of characteristic -------------------------------------------

TEST(BluetoothPrinter, IdentifiersAreLowercaseUuidTexts) {
  EXPECT_EQ(printing::peripheralIdText(idOf(0x42)), kPrinterId);
  PeripheralId high{};
  // Both hex digits are letters and the high bit is set, which shows the lowercase form and that a
  // byte is not sign-extended. The zero identifier below shows that leading zeros are kept.
  high.fill(0xAB);
  EXPECT_EQ(printing::peripheralIdText(high), "abababab-abab-abab-abab-abababababab");
  EXPECT_EQ(printing::peripheralIdText(PeripheralId{}), "00000000-0000-0000-0000-000000000000");
}

struct ChoiceCase {
  const char* name;
  std::vector<BleCharacteristic> offered;
  // Empty when none of the offered characteristics can be written to.
  std::optional<BleCharacteristic> chosen;
};

class CharacteristicChoice : public ::testing::TestWithParam<ChoiceCase> {};

// Compares the whole characteristic, so the choice has to return the offered one unchanged. In the
// uppercase case the text is matched without regard to case but comes back in capitals.
TEST_P(CharacteristicChoice, KnownWritableFirstThenAnyWritableInUuidOrder) {
  EXPECT_EQ(printing::chooseWriteCharacteristic(GetParam().offered), GetParam().chosen);
}

// Equal candidates are separated field by field: UUID, service, flags, then descriptors. For the
// same UUID and service, kWrite | kWwr is 0x0c and kWrite is 0x08, so the second wins. In the
// cases about order the expected characteristic is offered last, so simply taking the first
// writable one would fail them.
INSTANTIATE_TEST_SUITE_P(
    BluetoothPrinter, CharacteristicChoice,
    ::testing::Values(
        ChoiceCase{"WriteWithoutResponseAe01BeatsWriteFf02",
                   {{kFf02, kService, kWrite, {}}, {kAe01, kService, kWwr, {}}},
                   BleCharacteristic{kAe01, kService, kWwr, {}}},
        ChoiceCase{"LowestKnownUuidWins",
                   {{kFf02, kService, kWrite, {}}, {kFee8, kService, kWrite, {}}, {kAf1, kService2, kWwr, {}}},
                   BleCharacteristic{kAf1, kService2, kWwr, {}}},
        ChoiceCase{"UnknownWritableWhenNoKnownOne",
                   {{kOther, kService, kWrite | kNotify, {}}, {"00002a00-0000-1000-8000-00805f9b34fb", kService, kRead, {}}},
                   BleCharacteristic{kOther, kService, kWrite | kNotify, {}}},
        ChoiceCase{"KnownButReadOnlyLosesToUnknownWritable",
                   {{kAe01, kService, kRead | kNotify, {}}, {kOther, kService, kWwr, {}}},
                   BleCharacteristic{kOther, kService, kWwr, {}}},
        ChoiceCase{"FirstWritableByUuidAsA128BitNumber",
                   {{"f0000000-0000-0000-0000-000000000000", kService, kWrite, {}},
                    {"0fffffff-ffff-ffff-ffff-ffffffffffff", kService, kWrite, {}}},
                   BleCharacteristic{"0fffffff-ffff-ffff-ffff-ffffffffffff", kService, kWrite, {}}},
        ChoiceCase{"SameUuidInTwoServicesLowerServiceFirst",
                   {{kFf02, kService2, kWrite, {}}, {kFf02, kService, kWwr, {}}},
                   BleCharacteristic{kFf02, kService, kWwr, {}}},
        ChoiceCase{"ThenLowerFlags",
                   {{kFf02, kService, kWrite | kWwr, {}}, {kFf02, kService, kWrite, {}}},
                   BleCharacteristic{kFf02, kService, kWrite, {}}},
        ChoiceCase{"ThenDescriptors",
                   {{kFf02, kService, kWrite, {"00002902-0000-1000-8000-00805f9b34fb"}},
                    {kFf02, kService, kWrite, {"00002901-0000-1000-8000-00805f9b34fb"}}},
                   BleCharacteristic{kFf02, kService, kWrite, {"00002901-0000-1000-8000-00805f9b34fb"}}},
        ChoiceCase{"UppercaseUuidTextIsStillKnown",
                   {{kOther, kService, kWrite, {}}, {"0000FF02-0000-1000-8000-00805F9B34FB", kService, kWrite, {}}},
                   BleCharacteristic{"0000FF02-0000-1000-8000-00805F9B34FB", kService, kWrite, {}}},
        ChoiceCase{"ReadAndNotifyOnlyGivesNone",
                   {{kAe01, kService, kRead, {}}, {kOther, kService, kNotify, {}}},
                   std::nullopt},
        ChoiceCase{"NothingOfferedGivesNone", {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- listing ------------------------------------------------------------------------------

TEST(BluetoothListing, NamedDevicesInTheAdaptersOrderAfterTheScanWait) {
  MemoryBleCentral central;
  central.addDevice({.id = idOf(1), .name = "Caisse 2"});
  central.addDevice({.id = idOf(2), .name = std::nullopt});  // seen without a name
  central.addDevice({.id = idOf(3), .name = ""});            // a name that is empty
  central.addDevice({.id = idOf(4), .name = "Sans propriétés", .knowsProperties = false});
  central.addDevice({.id = idOf(5), .name = "Caisse 2"});  // same name: not merged
  RecordingTimer timer;
  auto listed = listWith(central, timer);
  ASSERT_TRUE(listed.ok()) << listed.error();
  // Two of the five drop out: device 2 has no name and device 4 has no properties to read one
  // from. An empty name still counts as a name, and two printers with the same name stay apart by
  // their identifiers.
  EXPECT_THAT(listed.value(), ElementsAre(BluetoothPrinterRecord{printing::peripheralIdText(idOf(1)), "Caisse 2"},
                                          BluetoothPrinterRecord{printing::peripheralIdText(idOf(3)), ""},
                                          BluetoothPrinterRecord{printing::peripheralIdText(idOf(5)), "Caisse 2"}));
  EXPECT_THAT(timer.delays(), ElementsAre(4000ms));
  // The scan is stopped before any properties are read, and they are read once for each of the
  // five devices, including those that are then left out.
  EXPECT_THAT(central.ops(), ElementsAre(Op::Adapters, Op::StartScan, Op::Peripherals, Op::StopScan, Op::Properties,
                                         Op::Properties, Op::Properties, Op::Properties, Op::Properties));
  EXPECT_FALSE(central.scanning());
  // Compared as text, which also fixes the order of the keys, id before name.
  EXPECT_EQ(printing::toJson(listed.value()).dump(),
            R"([{"id":")" + printing::peripheralIdText(idOf(1)) + R"(","name":"Caisse 2"},{"id":")" +
                printing::peripheralIdText(idOf(3)) + R"(","name":""},{"id":")" + printing::peripheralIdText(idOf(5)) +
                R"(","name":"Caisse 2"}])");
}

TEST(BluetoothListing, ADeviceWhosePropertiesFailIsLeftOutAndAFailedStopIsIgnored) {
  MemoryBleCentral central;
  central.addDevice({.id = idOf(1), .name = "Caisse"});
  central.failOn(Op::Properties, Error{ErrorCode::Failed, "illisible"});
  central.failOn(Op::StopScan, Error{ErrorCode::Failed, "occupé"});
  RecordingTimer timer;
  auto listed = listWith(central, timer);
  ASSERT_TRUE(listed.ok()) << listed.error();
  // Neither error reaches the caller: the only device is dropped because its name cannot be read,
  // and an empty list is still a success.
  EXPECT_TRUE(listed.value().empty());
}

struct FailureCase {
  const char* name;
  bool hasAdapter;
  // Empty when no call is made to fail, as in the case where the missing adapter is the failure.
  std::optional<Op> failing;
  const char* text;
  // The full sequence of calls, so a step that still runs after the failure breaks the test as
  // well.
  std::vector<Op> ops;
};

class BluetoothListingFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(BluetoothListingFailure, EndsWithItsFrenchText) {
  const auto& c = GetParam();
  MemoryBleCentral central(c.hasAdapter);
  central.addDevice({.id = idOf(1), .name = "Caisse"});
  if (c.failing) central.failOn(*c.failing, Error{ErrorCode::Failed, "panne du contrôleur"});
  RecordingTimer timer;
  auto listed = listWith(central, timer);
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error(), c.text);
  EXPECT_EQ(central.ops(), c.ops);
  // Also holds when the failure comes after the scan has started, so the error path has to stop
  // the scan.
  EXPECT_FALSE(central.scanning());
}

// A scan that could not start is not stopped, while one that is running when the peripherals fail
// is: StopScan appears in the last case only. A failed start and a failed look share the same
// prefix.
INSTANTIATE_TEST_SUITE_P(
    BluetoothListing, BluetoothListingFailure,
    ::testing::Values(
        FailureCase{"ManagerFails", true, Op::Adapters, "Bluetooth indisponible: panne du contrôleur", {Op::Adapters}},
        FailureCase{"NoAdapter", false, std::nullopt, "Aucun adaptateur Bluetooth détecté.", {Op::Adapters}},
        FailureCase{"ScanCannotStart", true, Op::StartScan, "Recherche Bluetooth impossible: panne du contrôleur",
                    {Op::Adapters, Op::StartScan}},
        FailureCase{"PeripheralsCannotBeListed", true, Op::Peripherals,
                    "Recherche Bluetooth impossible: panne du contrôleur",
                    {Op::Adapters, Op::StartScan, Op::Peripherals, Op::StopScan}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- printing -----------------------------------------------------------------------------

TEST(BluetoothPrint, FoundAtTheFirstAttemptWrittenInChunksThenDisconnected) {
  MemoryBleCentral central;
  // Another device is reported before the printer, so taking the first one seen would send the
  // writes to the wrong identifier.
  central.addDevice({.id = idOf(7), .name = "Autre"});
  // kFf02 is offered first, but the lower kAe01 is chosen, and its kWwr flag is why each write
  // below goes without response.
  central.addDevice(printer({{kFf02, kService, kWrite, {}}, {kAe01, kService, kWwr, {}}}));
  RecordingTimer timer;
  const Bytes data = sequence(400);
  auto printed = printWith(central, timer, kPrinterId, data);
  ASSERT_TRUE(printed.ok()) << printed.error();

  auto writes = central.writes();
  ASSERT_EQ(writes.size(), 3u);
  Bytes rebuilt;
  for (const auto& w : writes) {
    EXPECT_EQ(w.characteristic, kAe01);
    EXPECT_EQ(w.type, BleWriteType::WithoutResponse);
    EXPECT_EQ(w.device, idOf(0x42));
    rebuilt.insert(rebuilt.end(), w.bytes.begin(), w.bytes.end());
  }
  EXPECT_EQ(writes[0].bytes.size(), 180u);
  EXPECT_EQ(writes[1].bytes.size(), 180u);
  EXPECT_EQ(writes[2].bytes.size(), 40u);
  EXPECT_EQ(rebuilt, data);
  // One search pause, then a pause after every chunk, the last one included.
  EXPECT_THAT(timer.delays(), ElementsAre(500ms, 20ms, 20ms, 20ms));
  // The scan ends before the connection begins. Properties are never asked for, because the
  // printer is recognised by its identifier and not by its name.
  EXPECT_THAT(central.ops(), ElementsAre(Op::Adapters, Op::StartScan, Op::Peripherals, Op::StopScan, Op::Connect,
                                         Op::Discover, Op::Write, Op::Write, Op::Write, Op::Disconnect));
  EXPECT_FALSE(central.scanning());
}

struct ChunkCase {
  std::size_t bytes;
  // Expected sizes in order; their number is also the number of pauses after the search.
  std::vector<std::size_t> chunks;
};

class BluetoothChunks : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(BluetoothChunks, ConsecutiveChunksOf180WithAPauseAfterEach) {
  MemoryBleCentral central;
  central.addDevice(printer({{kOther, kService, kWrite, {}}}));
  RecordingTimer timer;
  const Bytes data = sequence(GetParam().bytes);
  ASSERT_TRUE(printWith(central, timer, kPrinterId, data).ok());
  std::vector<std::size_t> sizes;
  Bytes rebuilt;
  for (const auto& w : central.writes()) {
    sizes.push_back(w.bytes.size());
    EXPECT_EQ(w.type, BleWriteType::WithResponse);
    rebuilt.insert(rebuilt.end(), w.bytes.begin(), w.bytes.end());
  }
  EXPECT_EQ(sizes, GetParam().chunks);
  EXPECT_EQ(rebuilt, data);
  // One pause for each chunk, with the search pause put in front: 181 bytes make two chunks and so
  // 500, 20 and 20 ms.
  std::vector<std::chrono::milliseconds> pauses(GetParam().chunks.size(), 20ms);
  pauses.insert(pauses.begin(), 500ms);
  EXPECT_EQ(timer.delays(), pauses);
  EXPECT_EQ(central.count(Op::Disconnect), 1);
}

// The sizes lie around the limit of a chunk: a single byte, exactly 180 with no empty chunk after
// it, one byte more, and 2000 as 11 × 180 + 20.
INSTANTIATE_TEST_SUITE_P(BluetoothPrint, BluetoothChunks,
                         ::testing::Values(ChunkCase{1, {1}}, ChunkCase{180, {180}}, ChunkCase{181, {180, 1}},
                                           ChunkCase{2000, {180, 180, 180, 180, 180, 180, 180, 180, 180, 180, 180, 20}}));

TEST(BluetoothPrint, EmptyDataConnectsChecksAndDisconnectsWithoutWriting) {
  MemoryBleCentral central;
  central.addDevice(printer({{kAe01, kService, kWwr, {}}}));
  RecordingTimer timer;
  // Nothing to send is a success, yet the printer still has to be found, connected to and
  // discovered. No chunk means no chunk pause, so only the search pause is left.
  auto printed = printWith(central, timer, kPrinterId, {});
  ASSERT_TRUE(printed.ok()) << printed.error();
  EXPECT_TRUE(central.writes().empty());
  EXPECT_THAT(timer.delays(), ElementsAre(500ms));
  EXPECT_THAT(central.ops(),
              ElementsAre(Op::Adapters, Op::StartScan, Op::Peripherals, Op::StopScan, Op::Connect, Op::Discover, Op::Disconnect));
}

TEST(BluetoothPrint, ADeviceThatAdvertisesLateIsFoundAtTheAttemptThatSeesIt) {
  MemoryBleCentral central;
  central.addDevice(printer({{kAe01, kService, kWwr, {}}}, /*seenFrom=*/3));
  RecordingTimer timer;
  ASSERT_TRUE(printWith(central, timer, kPrinterId, sequence(10)).ok());
  EXPECT_EQ(central.count(Op::Peripherals), 3);
  // Each attempt waits first and looks afterwards: three looks need three pauses of 500 ms, and
  // the last 20 ms follow the only chunk.
  EXPECT_THAT(timer.delays(), ElementsAre(500ms, 500ms, 500ms, 20ms));
  EXPECT_EQ(central.writes().size(), 1u);
}

TEST(BluetoothPrint, AnAbsentDeviceEndsAfterSixteenAttemptsWithoutAnyConnection) {
  // Not yet advertising by the last attempt; and, the identifier being compared exactly, the
  // same one in capitals while it advertises.
  std::string upper = kPrinterId;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& id : {kPrinterId, upper}) {
    MemoryBleCentral fresh;
    // 17 is one past the last attempt, so the sixteenth look still misses the printer. For the
    // capitals it is visible from the first look, which leaves the spelling as the only reason not
    // to find it.
    fresh.addDevice(printer({{kAe01, kService, kWwr, {}}}, id == kPrinterId ? 17 : 1));
    RecordingTimer t;
    auto printed = printWith(fresh, t, id, sequence(10));
    ASSERT_FALSE(printed.ok()) << id;
    EXPECT_EQ(printed.error(), kNotFound);
    EXPECT_EQ(fresh.count(Op::Peripherals), 16);
    // 16 × 500 ms, so a user waits about 8 s for this answer. No further pause follows the last
    // look.
    EXPECT_EQ(t.delays(), std::vector<std::chrono::milliseconds>(16, 500ms));
    // Giving up has to stop the scan too, and as nothing was connected to there is nothing to
    // release.
    EXPECT_EQ(fresh.ops().back(), Op::StopScan);
    EXPECT_EQ(fresh.count(Op::Connect), 0);
    EXPECT_EQ(fresh.count(Op::Disconnect), 0);
    EXPECT_FALSE(fresh.scanning());
  }
}

struct PrintFailureCase {
  const char* name;
  bool hasAdapter;
  std::optional<Op> failing;
  // Counts writes from 1: with 2, the first goes through and the second fails. The other cases
  // pass 1.
  int fromWrite;
  std::vector<BleCharacteristic> offered;
  const char* text;  // null: the print succeeds
  std::vector<Op> ops;
  // Writes that went through. A failed one appears in `ops` but is not counted here, which is why
  // the case of the second chunk has two Op::Write and keeps one.
  std::size_t writesKept;
};

class BluetoothPrintFailure : public ::testing::TestWithParam<PrintFailureCase> {};

TEST_P(BluetoothPrintFailure, ItsTextAndThePrinterLetGoAfterAnyConnectionAttempt) {
  const auto& c = GetParam();
  MemoryBleCentral central(c.hasAdapter);
  central.addDevice(printer(c.offered));
  if (c.failing) central.failOn(*c.failing, Error{ErrorCode::Failed, "lien rompu"}, c.fromWrite);
  RecordingTimer timer;
  // Three chunks, so a failure at the second leaves a third that must not be sent.
  auto printed = printWith(central, timer, kPrinterId, sequence(400));
  if (c.text) {
    ASSERT_FALSE(printed.ok());
    EXPECT_EQ(printed.error(), c.text);
  } else {
    EXPECT_TRUE(printed.ok()) << printed.error();
  }
  EXPECT_EQ(central.ops(), c.ops);
  EXPECT_EQ(central.writes().size(), c.writesKept);
  // When the stop itself fails, the scan's final state is left open, so it is not checked in that
  // case.
  if (c.failing != Op::StopScan) {
    EXPECT_FALSE(central.scanning());
  }
}

const std::vector<BleCharacteristic> kWritable = {{kAe01, kService, kWwr, {}}};
// The calls of a search that finds the printer at its first look. A failing look gives the same
// list, because the scan is stopped after it as well.
const std::vector<Op> kUntilFound = {Op::Adapters, Op::StartScan, Op::Peripherals, Op::StopScan};

// Takes `start` by value, so each case extends its own copy and kUntilFound stays as it is.
std::vector<Op> then(std::vector<Op> start, std::initializer_list<Op> more) {
  start.insert(start.end(), more);
  return start;
}

// Once a connection has been tried, the list ends with a Disconnect, even where the connection
// failed. Before that there is none. Failures of StopScan and Disconnect are the two that do not
// reach the caller: the text is null and all three chunks arrive.
INSTANTIATE_TEST_SUITE_P(
    BluetoothPrint, BluetoothPrintFailure,
    ::testing::Values(
        PrintFailureCase{"ManagerFails", true, Op::Adapters, 1, kWritable, "Bluetooth indisponible: lien rompu", {Op::Adapters}, 0},
        PrintFailureCase{"NoAdapter", false, std::nullopt, 1, kWritable, "Aucun adaptateur Bluetooth détecté.", {Op::Adapters}, 0},
        PrintFailureCase{"ScanCannotStart", true, Op::StartScan, 1, kWritable, "Recherche Bluetooth impossible: lien rompu",
                         {Op::Adapters, Op::StartScan}, 0},
        PrintFailureCase{"PeripheralsCannotBeListed", true, Op::Peripherals, 1, kWritable,
                         "Recherche Bluetooth impossible: lien rompu", kUntilFound, 0},
        PrintFailureCase{"ConnectionFailsButIsStillLetGo", true, Op::Connect, 1, kWritable,
                         "Connexion Bluetooth impossible: lien rompu", then(kUntilFound, {Op::Connect, Op::Disconnect}), 0},
        PrintFailureCase{"DiscoveryFails", true, Op::Discover, 1, kWritable, "Découverte Bluetooth impossible: lien rompu",
                         then(kUntilFound, {Op::Connect, Op::Discover, Op::Disconnect}), 0},
        PrintFailureCase{"ReadAndNotifyOnly", true, std::nullopt, 1,
                         {{kAe01, kService, kRead, {}}, {kOther, kService, kNotify | kRead, {}}}, kNoWriteChannel,
                         then(kUntilFound, {Op::Connect, Op::Discover, Op::Disconnect}), 0},
        PrintFailureCase{"SecondChunkFailsAndTheRestIsNotSent", true, Op::Write, 2, kWritable,
                         "Envoi Bluetooth impossible: lien rompu",
                         then(kUntilFound, {Op::Connect, Op::Discover, Op::Write, Op::Write, Op::Disconnect}), 1},
        PrintFailureCase{"FailedDisconnectIsIgnored", true, Op::Disconnect, 1, kWritable, nullptr,
                         then(kUntilFound, {Op::Connect, Op::Discover, Op::Write, Op::Write, Op::Write, Op::Disconnect}), 3},
        PrintFailureCase{"FailedStopScanIsIgnored", true, Op::StopScan, 1, kWritable, nullptr,
                         then(kUntilFound, {Op::Connect, Op::Discover, Op::Write, Op::Write, Op::Write, Op::Disconnect}), 3}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a stack that never answers ------------------------------------------------------------

struct SilenceCase {
  const char* name;
  // The operation that is called but never answered, as opposed to one that answers with an error.
  Op silent;
  const char* text;
  std::vector<std::chrono::milliseconds> waits;  // the last one is the limit that ended the step
  std::vector<Op> ops;
};

class BluetoothLimits : public ::testing::TestWithParam<SilenceCase> {};

// Each step has its limit in the product's logic, so no backend has to bound it; past a
// connection attempt the printer is still let go.
TEST_P(BluetoothLimits, EndTheCommandWithItsTextWhenAStepIsNeverAnswered) {
  const auto& c = GetParam();
  MemoryBleCentral central;
  central.addDevice(printer(kWritable));
  central.silenceOn(c.silent);
  RecordingTimer timer;
  auto printed = printWith(central, timer, kPrinterId, sequence(10));
  ASSERT_FALSE(printed.ok());
  EXPECT_EQ(printed.error(), c.text);
  EXPECT_EQ(printed.code(), ErrorCode::Timeout);
  // The limit is recorded like any other wait and then run at once, so a step that would take a
  // minute ends immediately. For Connect the waits are the 500 ms of the search and then 60000 ms.
  EXPECT_EQ(timer.delays(), c.waits);
  EXPECT_EQ(central.ops(), c.ops);
  // Each silent step comes before the first write, so no part of the receipt may have left.
  EXPECT_TRUE(central.writes().empty());
}

// The adapter and the discovery get 30 s, the connection 60 s. A connection that never answered is
// still followed by a Disconnect, since it might have been made all the same. A silent adapter
// ends the command before any scan, so its list has one call.
INSTANTIATE_TEST_SUITE_P(
    BluetoothPrint, BluetoothLimits,
    ::testing::Values(
        SilenceCase{"Adapters", Op::Adapters, "Bluetooth indisponible: le système Bluetooth n'a pas répondu à temps.",
                    {30000ms}, {Op::Adapters}},
        SilenceCase{"Connect", Op::Connect, "Connexion Bluetooth impossible: l'imprimante n'a pas répondu à temps",
                    {500ms, 60000ms}, then(kUntilFound, {Op::Connect, Op::Disconnect})},
        SilenceCase{"Discover", Op::Discover,
                    "Découverte Bluetooth impossible: les services de l'appareil ne sont pas apparus à temps",
                    {500ms, 30000ms}, then(kUntilFound, {Op::Connect, Op::Discover, Op::Disconnect})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BluetoothListing, AnAdapterNeverAnsweredEndsTheListingAtItsLimit) {
  MemoryBleCentral central;
  // The listing shares its first step with the print, so the limit and the text are the same for
  // both.
  central.silenceOn(Op::Adapters);
  RecordingTimer timer;
  auto listed = listWith(central, timer);
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error(), "Bluetooth indisponible: le système Bluetooth n'a pas répondu à temps.");
  EXPECT_EQ(listed.code(), ErrorCode::Timeout);
  EXPECT_THAT(timer.delays(), ElementsAre(30000ms));
}

// Under each step's prefix the cause's code goes on (a printer that stops answering is still a
// timeout); only a failing adapter step is named Unavailable whatever its cause.
TEST(BluetoothPrint, AFailureKeepsItsCausesCode) {
  // The steps whose failure ends a print. StopScan and Disconnect are absent because their errors
  // are ignored, and Properties because printing does not read them.
  for (Op op : {Op::Adapters, Op::StartScan, Op::Peripherals, Op::Connect, Op::Discover, Op::Write}) {
    MemoryBleCentral central;
    central.addDevice(printer(kWritable));
    central.failOn(op, Error{ErrorCode::Timeout, "pas de réponse"});
    RecordingTimer timer;
    auto printed = printWith(central, timer, kPrinterId, sequence(10));
    ASSERT_FALSE(printed.ok());
    // The cause is given a code other than Unavailable, so the two outcomes can be told apart: the
    // adapter step replaces it and the others pass it on.
    EXPECT_EQ(printed.code(), op == Op::Adapters ? ErrorCode::Unavailable : ErrorCode::Timeout) << printed.error();
  }
}

// ---- the two commands through the router ---------------------------------------------------

struct BluetoothCommands : test::HostFixture {
  void SetUp() override {
    // Set before the base's SetUp runs, so whatever it builds from `services` already finds the
    // short waits. A search that finds nothing then pauses 16 × 1 ms and not 16 × 500 ms.
    services.bluetoothTiming = {.listingScan = 1ms, .attemptPause = 1ms, .attempts = 16, .chunkPause = 1ms};
    HostFixture::SetUp();
  }
};

TEST_F(BluetoothCommands, ListingAnswersRecordsWithIdThenName) {
  bluetooth.addDevice({.id = idOf(0x42), .name = "Imprimante ticket"});
  // Has no name, so it must be missing from the answer.
  bluetooth.addDevice({.id = idOf(0x43)});
  auto listed = call("bluetooth_list_printers");
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_EQ(listed.value().dump(), R"([{"id":")" + kPrinterId + R"(","name":"Imprimante ticket"}])");
}

TEST_F(BluetoothCommands, PrintAnswersNullOrTheFrenchText) {
  bluetooth.addDevice(printer({{kAe01, kService, kWwr, {}}}));
  // The bytes travel as a JSON array of numbers and have to reach the printer as the same three
  // bytes in a single write.
  auto printed = call("bluetooth_print", Json{{"deviceId", kPrinterId}, {"data", Json::array({27, 64, 10})}});
  ASSERT_TRUE(printed.ok()) << printed.error();
  // A print has no value to return, so success is a JSON null and not an empty object or text.
  EXPECT_TRUE(printed.value().is_null());
  ASSERT_EQ(bluetooth.writes().size(), 1u);
  EXPECT_THAT(bluetooth.writes()[0].bytes, ElementsAre(27, 64, 10));

  // A well-formed identifier that no device carries, so the search runs through all its attempts
  // and its text comes back unchanged by the router.
  auto absent = call("bluetooth_print", Json{{"deviceId", "00000000-0000-0000-0000-000000000000"}, {"data", Json::array({1})}});
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.error(), kNotFound);
}
