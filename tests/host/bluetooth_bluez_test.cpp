// The BlueZ central against a BlueZ stand-in (python3-dbusmock's bluez5 template with GATT
// objects added) on a private bus given as the system bus, driven by the product's own listing
// and print logic with short waits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>

#include <nlohmann/json.hpp>

#include "host_fixture.hpp"
#include "platform/linux/ble_central_bluez.hpp"
#include "printing/bluetooth_printer.hpp"

#ifndef VORENA_BLUEZ_STAND_IN_SCRIPT
#error "VORENA_BLUEZ_STAND_IN_SCRIPT must name tests/support/bluez-stand-in.sh"
#endif

using namespace vorena;
using namespace std::chrono_literals;
using printing::BluetoothPrinterRecord;
using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;
using ::testing::StartsWith;

namespace {

const printing::BluetoothTiming kShort{.listingScan = 50ms, .attemptPause = 20ms, .attempts = 16, .chunkPause = 1ms};

const std::string kService = "000018f0-0000-1000-8000-00805f9b34fb";
const std::string kAe01 = "0000ae01-0000-1000-8000-00805f9b34fb";
const std::string kFf02 = "0000ff02-0000-1000-8000-00805f9b34fb";
const std::string kOther = "49535343-8841-43f4-a8d4-ecbe34729bb3";
const std::string kPrinter = "66:55:44:33:22:11";

struct Shell {
  int status;
  std::string out;
};

Shell run(const std::string& command) {
  Shell r{-1, {}};
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return r;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) r.out.append(buf, n);
  r.status = pclose(pipe);
  return r;
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Sets a variable for the test's lifetime and puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Not skipped when the stand-in cannot start: CI installs it (scripts/deps.sh), and a silent skip
// would hide that the BlueZ path is untested.
struct BluezStandIn : ::testing::Test {
  std::filesystem::path dir = test::freshTempDir("bluez");
  std::string script = VORENA_BLUEZ_STAND_IN_SCRIPT;
  std::unique_ptr<ScopedEnv> bus;
  std::unique_ptr<platform::BluezCentral> central;
  std::unique_ptr<printing::BluetoothTimer> timer = printing::makeBluetoothTimer();

  void SetUp() override {
    Shell started = run(script + " start " + dir.string());
    ASSERT_EQ(started.status, 0) << started.out;
    const std::string key = "DBUS_SYSTEM_BUS_ADDRESS=";
    auto at = started.out.find(key);
    ASSERT_NE(at, std::string::npos) << started.out;
    bus = std::make_unique<ScopedEnv>("DBUS_SYSTEM_BUS_ADDRESS",
                                      started.out.substr(at + key.size(), started.out.find('\n', at) - at - key.size()));
    central = std::make_unique<platform::BluezCentral>();
  }
  void TearDown() override {
    central.reset();
    run(script + " stop " + dir.string());
    bus.reset();
    std::filesystem::remove_all(dir);
  }

  std::string stand(const std::string& args) {
    Shell r = run(script + " " + args);
    EXPECT_EQ(r.status, 0) << args << ": " << r.out;
    return trimmed(r.out);
  }
  std::string addAdapter() { return stand("adapter " + dir.string() + " hci0"); }
  void addPrinter(const std::string& address, const std::string& name, const std::vector<std::string>& characteristics) {
    std::string args = "printer " + dir.string() + " hci0 " + address + " '" + name + "'";
    for (const auto& c : characteristics) args += " " + c;
    stand(args);
  }
  nlohmann::json scans() { return nlohmann::json::parse(stand("scans " + dir.string() + " hci0")); }
  nlohmann::json received(const std::string& address) {
    return nlohmann::json::parse(stand("writes " + dir.string() + " " + address));
  }

  Result<std::vector<BluetoothPrinterRecord>> list() {
    std::promise<Result<std::vector<BluetoothPrinterRecord>>> p;
    printing::listBluetoothPrinters(*central, *timer, kShort, [&p](auto r) { p.set_value(std::move(r)); });
    auto f = p.get_future();
    if (f.wait_for(30s) != std::future_status::ready) return Error{ErrorCode::Timeout, "no answer within 30 s"};
    return f.get();
  }
  Status print(const std::string& deviceId, Bytes data) {
    std::promise<Status> p;
    printing::printOverBluetooth(*central, *timer, kShort, deviceId, std::move(data),
                                 [&p](Status s) { p.set_value(std::move(s)); });
    auto f = p.get_future();
    if (f.wait_for(30s) != std::future_status::ready) return Error{ErrorCode::Timeout, "no answer within 30 s"};
    return f.get();
  }
};

std::string idText(const std::string& adapter, const std::string& device) {
  return printing::peripheralIdText(platform::bluezPeripheralId(adapter, device));
}

Bytes sequence(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(255 - i % 256);
  return b;
}

}  // namespace

TEST(BluezIdentifier, ANameBasedUuidOfBothAddresses) {
  const std::string id = idText("00:01:02:03:04:05", kPrinter);
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '5');  // version 5
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
  EXPECT_EQ(id, idText("00:01:02:03:04:05", "66:55:44:33:22:11"));
  EXPECT_EQ(id, idText("00:01:02:03:04:05", "66:55:44:33:22:11"));
  EXPECT_NE(id, idText("00:01:02:03:04:06", kPrinter));
  EXPECT_NE(id, idText("00:01:02:03:04:05", "66:55:44:33:22:12"));
}

TEST_F(BluezStandIn, TheListingGivesNamedDevicesWithStableIdentifiers) {
  const std::string adapter = addAdapter();
  addPrinter(kPrinter, "Imprimante BT", {kService + "/" + kAe01 + "/write-without-response"});
  addPrinter("66:55:44:33:22:12", "-", {});  // seen without a name
  auto first = list();
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_THAT(first.value(), ElementsAre(BluetoothPrinterRecord{idText(adapter, kPrinter), "Imprimante BT"}));
  auto again = list();
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again.value(), first.value());
  EXPECT_EQ(scans(), nlohmann::json::parse(R"({"filters":[{"Transport":"le"},{"Transport":"le"}],"starts":2,"stops":2})"));
}

struct BluezPrintCase {
  const char* name;
  std::vector<std::string> characteristics;
  std::string written;
  const char* type;
};

class BluezPrint : public BluezStandIn, public ::testing::WithParamInterface<BluezPrintCase> {};

TEST_P(BluezPrint, TheReceivedWritesRebuildTheBytesIn180ByteChunks) {
  const std::string adapter = addAdapter();
  addPrinter(kPrinter, "Imprimante BT", GetParam().characteristics);
  const Bytes data = sequence(400);
  auto printed = print(idText(adapter, kPrinter), data);
  ASSERT_TRUE(printed.ok()) << printed.error();

  auto got = received(kPrinter);
  EXPECT_EQ(got["connects"], 1);
  EXPECT_EQ(got["disconnects"], 1);
  std::vector<std::size_t> sizes;
  Bytes rebuilt;
  for (const auto& w : got["writes"]) {
    EXPECT_EQ(w["uuid"], GetParam().written);
    EXPECT_EQ(w["type"], GetParam().type);
    sizes.push_back(w["bytes"].size());
    for (const auto& b : w["bytes"]) rebuilt.push_back(b.get<std::uint8_t>());
  }
  EXPECT_THAT(sizes, ElementsAre(180u, 180u, 40u));
  EXPECT_EQ(rebuilt, data);
}

INSTANTIATE_TEST_SUITE_P(
    BluezStandIn, BluezPrint,
    ::testing::Values(
        BluezPrintCase{"KnownWithoutResponse",
                       {kService + "/" + kFf02 + "/write", kService + "/" + kAe01 + "/write-without-response",
                        kService + "/" + kOther + "/read+notify"},
                       kAe01, "command"},
        BluezPrintCase{"UnknownWithResponse", {kService + "/" + kOther + "/read+write+notify"}, kOther, "request"},
        // The services resolve some time after the connection, announced by a signal.
        BluezPrintCase{"ServicesResolvedLate", {"--late", kService + "/" + kAe01 + "/write"}, kAe01, "request"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BluezStandIn, AReadAndNotifyOnlyPrinterIsDisconnectedWithItsText) {
  const std::string adapter = addAdapter();
  addPrinter(kPrinter, "Imprimante BT", {kService + "/" + kOther + "/read+notify"});
  auto printed = print(idText(adapter, kPrinter), sequence(10));
  ASSERT_FALSE(printed.ok());
  EXPECT_EQ(printed.error(), "Cette imprimante n'expose aucun canal d'écriture.");
  auto got = received(kPrinter);
  EXPECT_EQ(got["connects"], 1);
  EXPECT_EQ(got["disconnects"], 1);
  EXPECT_TRUE(got["writes"].empty());
}

TEST_F(BluezStandIn, ADeviceThatNeverAppearsIsNotFound) {
  const std::string adapter = addAdapter();
  addPrinter(kPrinter, "Imprimante BT", {kService + "/" + kAe01 + "/write"});
  auto printed = print(idText(adapter, "66:55:44:33:22:99"), sequence(10));
  ASSERT_FALSE(printed.ok());
  EXPECT_EQ(printed.error(), "Imprimante Bluetooth introuvable. Vérifiez qu'elle est allumée et à portée.");
  EXPECT_EQ(received(kPrinter)["connects"], 0);
  EXPECT_EQ(scans(), nlohmann::json::parse(R"({"filters":[{"Transport":"le"}],"starts":1,"stops":1})"));
}

TEST_F(BluezStandIn, WithoutAnAdapterBothCommandsSaySo) {
  auto listed = list();
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error(), "Aucun adaptateur Bluetooth détecté.");
  auto printed = print(idText("00:01:02:03:04:05", kPrinter), {1});
  ASSERT_FALSE(printed.ok());
  EXPECT_EQ(printed.error(), "Aucun adaptateur Bluetooth détecté.");
}

TEST(BluezUnavailable, WithoutASystemBusBluetoothIsUnavailable) {
  auto dir = test::freshTempDir("nobus");
  ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir / "absent.sock").string());
  platform::BluezCentral central;
  auto timer = printing::makeBluetoothTimer();
  std::promise<Result<std::vector<BluetoothPrinterRecord>>> p;
  printing::listBluetoothPrinters(central, *timer, kShort, [&p](auto r) { p.set_value(std::move(r)); });
  auto f = p.get_future();
  ASSERT_EQ(f.wait_for(30s), std::future_status::ready);
  auto listed = f.get();
  ASSERT_FALSE(listed.ok());
  EXPECT_THAT(listed.error(), StartsWith("Bluetooth indisponible: "));
  EXPECT_GT(listed.error().size(), std::string("Bluetooth indisponible: ").size());
  std::filesystem::remove_all(dir);
}
