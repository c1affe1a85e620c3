// What only the BlueZ central does: its identifiers, its scan filter, and a system without a bus.
// What every central does is the contract's (ble_central_contract_test.cpp).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "bluez_stand_in.hpp"
#include "printing/bluetooth_printer.hpp"

using namespace vorena;
using namespace std::chrono_literals;
using printing::BluetoothPrinterRecord;
using ::testing::StartsWith;

namespace {

// Only the scan and the pauses are shortened; the limits are not named and keep their defaults.
const printing::BluetoothTiming kShort{.listingScan = 50ms, .attemptPause = 20ms, .attempts = 16, .chunkPause = 1ms};
const std::string kPrinter = "66:55:44:33:22:11";

std::string idText(const std::string& adapter, const std::string& device) {
  return printing::peripheralIdText(platform::bluezPeripheralId(adapter, device));
}

// The timer belongs to this call, and waiting for the future keeps it alive until the listing has
// answered.
Result<std::vector<BluetoothPrinterRecord>> listOn(platform::BleCentral& central) {
  auto timer = printing::makeBluetoothTimer();
  std::promise<Result<std::vector<BluetoothPrinterRecord>>> p;
  printing::listBluetoothPrinters(central, *timer, kShort, [&p](auto r) { p.set_value(std::move(r)); });
  auto f = p.get_future();
  if (f.wait_for(30s) != std::future_status::ready) return Error{ErrorCode::Timeout, "no answer within 30 s"};
  return f.get();
}

}  // namespace

TEST(BluezIdentifier, ANameBasedUuidOfBothAddresses) {
  const std::string id = idText("00:01:02:03:04:05", kPrinter);
  // 32 hex digits and four dashes.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '5');  // version 5
  // Index 19 opens the fourth group, whose two highest bits are 1 and 0 in a standard UUID, which
  // leaves 8, 9, a or b.
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
  EXPECT_EQ(id, idText("00:01:02:03:04:05", "66:55:44:33:22:11"));
  EXPECT_EQ(id, idText("00:01:02:03:04:05", "66:55:44:33:22:11"));
  // Either address changes the result, so one printer has different identifiers under two
  // adapters.
  EXPECT_NE(id, idText("00:01:02:03:04:06", kPrinter));
  EXPECT_NE(id, idText("00:01:02:03:04:05", "66:55:44:33:22:12"));
}

// Classic devices are of no use to a receipt printer's listing.
TEST(BluezScan, EveryScanLooksForLowEnergyDevicesOnly) {
  test::BluezStandIn standIn;
  ASSERT_TRUE(standIn.started());
  standIn.addAdapter();
  standIn.addPrinter(kPrinter, "Imprimante BT", {});
  // Listing twice shows that the filter is set for each scan and not just for the first.
  for (int i = 0; i < 2; ++i) {
    auto listed = listOn(standIn.central());
    ASSERT_TRUE(listed.ok()) << listed.error();
  }
  // Compared as JSON values, so the order of the keys does not matter, but each scan must have
  // left exactly one filter.
  EXPECT_EQ(standIn.scans(), nlohmann::json::parse(R"({"filters":[{"Transport":"le"},{"Transport":"le"}],"starts":2,"stops":2})"));
}

TEST(BluezUnavailable, WithoutASystemBusBluetoothIsUnavailable) {
  auto dir = test::freshTempDir("nobus");
  // The socket path lies in a fresh folder where nothing listens. The variable is set before the
  // central is built and stays set until after the central is destroyed.
  test::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir / "absent.sock").string());
  platform::BluezCentral central;
  auto listed = listOn(central);
  ASSERT_FALSE(listed.ok());
  EXPECT_THAT(listed.error(), StartsWith("Bluetooth indisponible: "));
  // The prefix alone is not enough; some cause has to follow it.
  EXPECT_GT(listed.error().size(), std::string("Bluetooth indisponible: ").size());
  std::filesystem::remove_all(dir);
}
