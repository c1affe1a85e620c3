// The Linux backends: the Secret Service, xdg-open, /proc/net, /etc/os-release, the CUPS programs, BlueZ. The
// window system's factory is beside the GTK shell.
#include "platform/linux/ble_central_bluez.hpp"
#include "platform/linux/keychain_libsecret.hpp"
#include "platform/linux/print_queue_cups.hpp"
#include "platform/linux/socket_owner_procnet.hpp"
#include "platform/services.hpp"

namespace vorena::platform {

Services makeServices() {
  Services services;
  services.os = readOsInfo();
  services.keychain = std::make_unique<SecretServiceKeychain>();
  services.browser = std::make_unique<SystemBrowserOpener>();
  services.socketOwners = std::make_unique<ProcNetSocketOwners>();
  services.printQueue = std::make_unique<CupsPrintQueue>();
  services.bluetooth = std::make_unique<BluezCentral>();
  return services;
}

}  // namespace vorena::platform
