#pragma once
// A BlueZ stand-in for one test (tests/support/bluez-stand-in.sh: python3-dbusmock's bluez5
// template with GATT objects added, on a private bus given to the process as its system bus), and
// the BlueZ central over it. Not skipped when it cannot start: CI installs it (scripts/deps.sh),
// and a silent skip would hide that the BlueZ path is untested. Use from the test's thread.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host_fixture.hpp"
#include "platform/linux/ble_central_bluez.hpp"

#ifndef VORENA_BLUEZ_STAND_IN_SCRIPT
#error "VORENA_BLUEZ_STAND_IN_SCRIPT must name tests/support/bluez-stand-in.sh"
#endif

namespace vorena::test {

// Sets a variable for the object's lifetime and puts back what was there.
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
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class BluezStandIn {
 public:
  BluezStandIn() {
    ShellOutput started = runShell(script_ + " start " + dir_.string());
    const std::string key = "DBUS_SYSTEM_BUS_ADDRESS=";
    const auto at = started.out.find(key);
    if (started.status != 0 || at == std::string::npos) {
      ADD_FAILURE() << "the BlueZ stand-in did not start (Debian packages dbus and python3-dbusmock):\n" << started.out;
      return;
    }
    const auto end = started.out.find('\n', at);
    bus_ = std::make_unique<ScopedEnv>("DBUS_SYSTEM_BUS_ADDRESS", started.out.substr(at + key.size(), end - at - key.size()));
    central_ = std::make_unique<platform::BluezCentral>();
  }
  ~BluezStandIn() {
    central_.reset();
    runShell(script_ + " stop " + dir_.string());
    bus_.reset();
    std::filesystem::remove_all(dir_);
  }
  BluezStandIn(const BluezStandIn&) = delete;
  BluezStandIn& operator=(const BluezStandIn&) = delete;

  bool started() const { return central_ != nullptr; }
  platform::BluezCentral& central() { return *central_; }

  // The adapter "hci0"; its address.
  std::string addAdapter() { return stand("adapter " + dir_.string() + " hci0"); }
  // A device seen by hci0; `name` "-" advertises none. Each characteristic is
  // SERVICE_UUID/UUID/FLAG+FLAG; "--late" or "--unresolved" first changes when its services resolve.
  void addPrinter(const std::string& address, const std::string& name, const std::vector<std::string>& characteristics) {
    std::string args = "printer " + dir_.string() + " hci0 " + address + " '" + name + "'";
    for (const auto& c : characteristics) args += " " + c;
    stand(args);
  }
  // {"filters":[...],"starts":n,"stops":n}
  nlohmann::json scans() { return nlohmann::json::parse(stand("scans " + dir_.string() + " hci0")); }
  // {"connects":n,"disconnects":n,"writes":[{"uuid","type","bytes"}]}
  nlohmann::json received(const std::string& address) {
    return nlohmann::json::parse(stand("writes " + dir_.string() + " " + address));
  }

 private:
  std::string stand(const std::string& args) {
    ShellOutput r = runShell(script_ + " " + args);
    EXPECT_EQ(r.status, 0) << args << ": " << r.out;
    while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == ' ')) r.out.pop_back();
    return r.out;
  }

  std::filesystem::path dir_ = freshTempDir("bluez");
  std::string script_ = VORENA_BLUEZ_STAND_IN_SCRIPT;
  std::unique_ptr<ScopedEnv> bus_;
  std::unique_ptr<platform::BluezCentral> central_;
};

}  // namespace vorena::test
