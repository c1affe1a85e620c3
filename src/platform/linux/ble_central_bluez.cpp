/*
 * Talks to BlueZ over the system D-Bus to list Bluetooth adapters, scan with them, and connect to,
 * explore and write to low-energy devices. Requests are posted to a single GLib loop thread, which
 * sends the D-Bus calls and receives their replies and signals, so callbacks normally run there
 * and must not block it. Each request for adapters opens a private bus connection, shared by the
 * adapters and peripherals that come out of it. A peripheral has to be connected and its services
 * discovered before a write, because a write looks up the object path that discovery stored.
 */
#include "platform/linux/ble_central_bluez.hpp"

#include <gio/gio.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/text.hpp"

namespace vorena::platform {

namespace {

constexpr const char* kBluez = "org.bluez";
constexpr const char* kAdapterIface = "org.bluez.Adapter1";
constexpr const char* kDeviceIface = "org.bluez.Device1";
constexpr const char* kServiceIface = "org.bluez.GattService1";
constexpr const char* kCharacteristicIface = "org.bluez.GattCharacteristic1";
constexpr const char* kDescriptorIface = "org.bluez.GattDescriptor1";
constexpr const char* kPropertiesIface = "org.freedesktop.DBus.Properties";
// The outcome of a service wait that ends early, whether BlueZ reports the disconnection or the
// caller asks for it.
constexpr const char* kDisconnected = "l'appareil s'est déconnecté";

// 25 seconds. A call still unanswered by then fails with G_IO_ERROR_TIMED_OUT, which busErrorCode
// turns into Timeout.
constexpr int kCallTimeoutMs = 25000;
// A connection takes as long as BlueZ takes: the printer logic's own limit ends a wait that is too long.
constexpr int kNoCallTimeout = G_MAXINT;

using Variant = std::shared_ptr<GVariant>;

// Takes over a reference the caller already owns and adds none, so a borrowed pointer must not be
// passed. A shared_ptr runs its deleter even for a null pointer, hence the check; a null result
// then simply tests as false.
Variant adopt(GVariant* v) { return Variant(v, [](GVariant* p) { if (p) g_variant_unref(p); }); }

// Consumes `error`: it is freed here and must not be read afterwards. For an error sent by the bus
// or BlueZ, the technical prefix holding the D-Bus error name is removed, leaving only the
// message.
std::string errorText(GError* error) {
  if (!error) return "erreur inconnue";
  if (g_dbus_error_is_remote_error(error)) g_dbus_error_strip_remote_error(error);
  std::string text = error->message;
  g_error_free(error);
  return text;
}

// Only reads `error`, leaving it to the caller. GIO has codes for the standard bus errors but none
// for BlueZ's own, so those are recognised by their D-Bus name. For example,
// org.bluez.Error.NotReady matches no GIO code but gives Unavailable by name, while an unlisted
// name such as org.bluez.Error.Failed falls through to Failed.
ErrorCode busErrorCode(const GError* error) {
  if (!error) return ErrorCode::Failed;
  gchar* remote = g_dbus_error_get_remote_error(error);
  const std::string name = remote ? remote : "";
  g_free(remote);
  auto is = [error](GQuark domain, int code) { return g_error_matches(error, domain, code); };
  if (is(G_IO_ERROR, G_IO_ERROR_TIMED_OUT) || is(G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
      is(G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) || is(G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT))
    return ErrorCode::Timeout;
  if (is(G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) || is(G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
      is(G_IO_ERROR, G_IO_ERROR_NOT_FOUND) || is(G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED) ||
      is(G_IO_ERROR, G_IO_ERROR_CLOSED) || name == "org.bluez.Error.NotReady" ||
      name == "org.bluez.Error.NotAvailable" || name == "org.bluez.Error.NotConnected")
    return ErrorCode::Unavailable;
  if (is(G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED) || name == "org.bluez.Error.NotPermitted" ||
      name == "org.bluez.Error.NotAuthorized")
    return ErrorCode::Forbidden;
  return ErrorCode::Failed;
}

// The bus's or BlueZ's failure, with the code of what the caller can do about it.
Error busError(GError* error) {
  // The code must be worked out first: errorText strips the prefix that the D-Bus error name is
  // read from, then frees the error.
  const ErrorCode code = busErrorCode(error);
  return Error{code, errorText(error)};
}

// The cast to unsigned char is needed because std::toupper is undefined for negative values, which
// a plain char can hold.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// One property of an a{sv} dictionary.
Variant property(const Variant& props, const char* name, const GVariantType* type) {
  // Null props are accepted, so the result of interfaceOf can be passed on unchecked. A missing
  // property and one of another type both come back as null, so callers cannot tell them apart.
  if (!props) return nullptr;
  return adopt(g_variant_lookup_value(props.get(), name, type));
}

std::optional<std::string> textProperty(const Variant& props, const char* name) {
  if (Variant v = property(props, name, G_VARIANT_TYPE_STRING)) return std::string(g_variant_get_string(v.get(), nullptr));
  return std::nullopt;
}

std::optional<std::string> pathProperty(const Variant& props, const char* name) {
  if (Variant v = property(props, name, G_VARIANT_TYPE_OBJECT_PATH))
    return std::string(g_variant_get_string(v.get(), nullptr));
  return std::nullopt;
}

std::vector<std::string> textListProperty(const Variant& props, const char* name) {
  std::vector<std::string> list;
  if (Variant v = property(props, name, G_VARIANT_TYPE_STRING_ARRAY)) {
    gsize n = 0;
    // The array is newly allocated but its strings still belong to the variant, so only the array
    // is freed, after the strings have been copied.
    const gchar** items = g_variant_get_strv(v.get(), &n);
    for (gsize i = 0; i < n; ++i) list.emplace_back(items[i]);
    g_free(items);
  }
  return list;
}

// Turns BlueZ's flag names into the bits of the GATT characteristic properties. For example,
// "read" and "notify" give 0x02 | 0x10 = 0x12. Names without a bit in this table are ignored, and
// an empty list gives 0.
std::uint32_t gattFlags(const std::vector<std::string>& names) {
  static const std::map<std::string, std::uint32_t> kBits = {
      {"broadcast", 0x01}, {"read", 0x02}, {"write-without-response", 0x04}, {"write", 0x08},
      {"notify", 0x10},    {"indicate", 0x20}, {"authenticated-signed-writes", 0x40}, {"extended-properties", 0x80}};
  std::uint32_t flags = 0;
  for (const auto& name : names)
    if (auto bit = kBits.find(name); bit != kBits.end()) flags |= bit->second;
  return flags;
}

// The answer of GetManagedObjects: object path → interface name → its properties (a{sv}).
using ManagedObjects = std::vector<std::pair<std::string, std::map<std::string, Variant>>>;

// Flattens the nested reply into C++ containers, keeping the objects in the order they were sent.
// The property dictionaries hold their own references and therefore outlive the reply.
ManagedObjects readManagedObjects(const Variant& reply) {
  ManagedObjects objects;
  GVariantIter* iter = nullptr;
  g_variant_get(reply.get(), "(a{oa{sa{sv}}})", &iter);
  const gchar* path = nullptr;
  GVariant* interfaces = nullptr;
  // In the format, & borrows the path from the reply, while @ hands over a new reference to the
  // dictionary. That reference is released by hand once its interfaces are read, as
  // g_variant_iter_next does not free values from the previous round.
  while (g_variant_iter_next(iter, "{&o@a{sa{sv}}}", &path, &interfaces)) {
    std::map<std::string, Variant> byName;
    GVariantIter ifaceIter;
    g_variant_iter_init(&ifaceIter, interfaces);
    const gchar* iface = nullptr;
    GVariant* props = nullptr;
    while (g_variant_iter_next(&ifaceIter, "{&s@a{sv}}", &iface, &props)) byName.emplace(iface, adopt(props));
    g_variant_unref(interfaces);
    objects.emplace_back(path, std::move(byName));
  }
  g_variant_iter_free(iter);
  return objects;
}

// Null when the object lacks the interface. That is the normal case during a search, since
// adapters, devices, services and characteristics all arrive in one list.
Variant interfaceOf(const std::map<std::string, Variant>& interfaces, const char* name) {
  auto found = interfaces.find(name);
  return found == interfaces.end() ? nullptr : found->second;
}

}  // namespace

// ---- the loop thread -----------------------------------------------------------------------

struct BluezCentral::Loop {
  // The declaration order matters: the loop is built on the context, and the thread, started last
  // in the constructor body, uses both.
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  std::thread thread;

  Loop() {
    thread = std::thread([this] {
      // GIO delivers a call's reply or a signal to the context that was the thread's default when
      // the call or subscription was made. Without this line they would go to the global default
      // context instead of this loop.
      g_main_context_push_thread_default(context);
      g_main_loop_run(loop);
      g_main_context_pop_thread_default(context);
    });
  }
  ~Loop() {
    // Quit from inside the loop: a quit before the thread reached g_main_loop_run would be lost.
    post([this] { g_main_loop_quit(loop); });
    // The context and loop can be released only after the thread has stopped using them. A thread
    // cannot join itself, so the central must not be destroyed from one of its own callbacks.
    thread.join();
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  // Runs `job` on the loop thread (at once when already there).
  void post(std::function<void()> job) {
    // GLib's C callback carries only a pointer, so the job moves to the heap. The destroy function
    // deletes it after it has run, or when the context is released with the job still queued.
    auto* heap = new std::function<void()>(std::move(job));
    g_main_context_invoke_full(
        context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }
};

namespace {

using Loop = BluezCentral::Loop;

// A private bus connection, closed when its last user lets it go.
struct Bus {
  // Owns one reference. Closing is allowed because the connection is private; a shared one from
  // g_bus_get must not be closed by one of its users.
  GDBusConnection* connection;
  explicit Bus(GDBusConnection* c) : connection(c) {}
  ~Bus() {
    g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
    g_object_unref(connection);
  }
};
using BusRef = std::shared_ptr<Bus>;

using CallDone = std::function<void(Result<Variant>)>;

// Call a BlueZ method; on the loop thread only (the reply comes back on it).
void callBluez(const BusRef& bus, const std::string& path, const char* iface, const char* method, GVariant* params,
               int timeoutMs, CallDone done) {
  // Travels through the C callback as its user data. Holding the bus keeps the connection open
  // until the reply arrives, even if the adapter or peripheral that made the call is gone by then.
  struct Pending {
    BusRef bus;
    CallDone done;
  };
  // A floating `params` is consumed by this call, so callers pass the result of g_variant_new
  // directly and never release it. No reply type is given, so GIO does not check the shape of the
  // answer.
  g_dbus_connection_call(
      bus->connection, kBluez, path.c_str(), iface, method, params, nullptr, G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (!reply) return pending->done(busError(error));
        pending->done(adopt(reply));
      },
      new Pending{bus, std::move(done)});
}

// Asks BlueZ's root object for everything it knows at once; callers pick out the interfaces and
// the parent object they need. On the loop thread only, like callBluez.
void managedObjects(const BusRef& bus, std::function<void(Result<ManagedObjects>)> done) {
  callBluez(bus, "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", nullptr, kCallTimeoutMs,
            [done = std::move(done)](Result<Variant> reply) {
              if (!reply) return done(reply.failure());
              done(readManagedObjects(reply.value()));
            });
}

// Adapts a callback for methods whose reply carries nothing of interest: any reply counts as
// success and its content is dropped, while an error is passed on unchanged.
BleDone<Variant> toUnit(BleDone<Unit> done) {
  return [done = std::move(done)](Result<Variant> reply) {
    if (!reply) return done(reply.failure());
    done(Unit{});
  };
}

class BluezPeripheral final : public BlePeripheral, public std::enable_shared_from_this<BluezPeripheral> {
 public:
  BluezPeripheral(Loop& loop, BusRef bus, std::string path, PeripheralId id)
      : loop_(loop), bus_(std::move(bus)), path_(std::move(path)), id_(id) {}

  PeripheralId id() const override { return id_; }

  void properties(BleDone<std::optional<BleProperties>> done) override {
    // This reference keeps the peripheral alive until the posted job has run, even if the caller
    // drops its own meanwhile. The other requests do the same.
    auto self = shared_from_this();
    loop_.post([self, done = std::move(done)] {
      callBluez(self->bus_, self->path_, kPropertiesIface, "GetAll", g_variant_new("(s)", kDeviceIface), kCallTimeoutMs,
                [done](Result<Variant> reply) {
                  if (!reply) return done(reply.failure());
                  // The reply is a tuple with the dictionary as its only member. A device without
                  // a Name still succeeds, with an empty name in the answer.
                  Variant props = adopt(g_variant_get_child_value(reply.value().get(), 0));
                  // Name is what the device advertises; Alias falls back to the address, so it is not used.
                  done(std::optional<BleProperties>(BleProperties{textProperty(props, "Name")}));
                });
    });
  }

  void connect(BleDone<Unit> done) override {
    auto self = shared_from_this();
    loop_.post([self, done = std::move(done)]() mutable {
      // With this limit GIO sets no timer, so `done` waits for BlueZ's answer or the loss of the
      // bus connection.
      callBluez(self->bus_, self->path_, kDeviceIface, "Connect", nullptr, kNoCallTimeout, toUnit(std::move(done)));
    });
  }

  void discoverServices(BleDone<Unit> done) override {
    auto self = shared_from_this();
    loop_.post([self, done = std::move(done)]() mutable { self->awaitServices(std::move(done)); });
  }

  // Returns a copy, so a later discovery cannot change a list the caller is reading. Empty until a
  // discovery on this same object has succeeded.
  std::vector<BleCharacteristic> characteristics() const override {
    std::lock_guard lock(mutex_);
    std::vector<BleCharacteristic> list;
    for (const auto& [characteristic, path] : gatt_) list.push_back(characteristic);
    return list;
  }

  void write(const BleCharacteristic& characteristic, std::vector<std::uint8_t> bytes, BleWriteType type,
             BleDone<Unit> done) override {
    std::string path;
    {
      // The lock covers only the lookup. The path is copied out, so a discovery that replaces the
      // list meanwhile does not affect this write.
      std::lock_guard lock(mutex_);
      for (const auto& [known, knownPath] : gatt_)
        if (known == characteristic) path = knownPath;
    }
    // This answer comes on the calling thread, before write returns, unlike those that come from
    // BlueZ.
    if (path.empty()) return done(Error{ErrorCode::NotFound, "caractéristique inconnue " + characteristic.uuid});
    auto self = shared_from_this();
    loop_.post([self, path, bytes = std::move(bytes), type, done = std::move(done)]() mutable {
      GVariantBuilder options;
      g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
      // BlueZ's names for the two kinds of write: "command" is sent without a response from the
      // device, "request" waits for one.
      g_variant_builder_add(&options, "{sv}", "type",
                            g_variant_new_string(type == BleWriteType::WithoutResponse ? "command" : "request"));
      // Copies the bytes into the variant, which is then independent of the vector. The value and
      // the options builder are both consumed by the g_variant_new that follows.
      GVariant* value = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
      callBluez(self->bus_, path, kCharacteristicIface, "WriteValue", g_variant_new("(@aya{sv})", value, &options),
                kCallTimeoutMs, toUnit(std::move(done)));
    });
  }

  // Also ends a wait for the services still pending: the printer logic gave up on it.
  void disconnect(BleDone<Unit> done) override {
    auto self = shared_from_this();
    loop_.post([self, done = std::move(done)]() mutable {
      // The wait ends before the call is sent, so its callback gets Unavailable first, and the
      // disconnection signal that follows finds no subscription left. Without a wait in progress,
      // lock gives null and only the call is made.
      if (auto wait = self->waiting_.lock()) wait->finish(Error{ErrorCode::Unavailable, kDisconnected});
      callBluez(self->bus_, self->path_, kDeviceIface, "Disconnect", nullptr, kCallTimeoutMs, toUnit(std::move(done)));
    });
  }

 private:
  // Waiting for ServicesResolved: a PropertiesChanged signal, or the property already true; on
  // the loop thread only. It ends there, or with the device's disconnection.
  struct Wait {
    // Keeps the peripheral alive while waiting. The peripheral refers back only weakly, so the two
    // do not hold each other for ever.
    std::shared_ptr<BluezPeripheral> self;
    BleDone<Unit> done;
    guint subscription = 0;
    bool over = false;

    // The signal, the reply to Get and disconnect can each end the wait; `over` lets only the
    // first count, so `done` is called once. Success is not reported yet: it moves on to loadGatt,
    // which answers when the characteristics are stored.
    void finish(Result<Unit> outcome) {
      if (over) return;
      over = true;
      if (subscription) g_dbus_connection_signal_unsubscribe(self->bus_->connection, subscription);
      subscription = 0;
      if (!outcome) return done(outcome.failure());
      self->loadGatt(std::move(done));
    }
  };

  void awaitServices(BleDone<Unit> done) {
    auto wait = std::make_shared<Wait>();
    wait->self = shared_from_this();
    wait->done = std::move(done);
    waiting_ = wait;
    // Held by the subscription; released with it.
    auto* held = new std::shared_ptr<Wait>(wait);
    // Subscribing comes before asking for the current value. In the other order, services resolved
    // between the reply and the subscription would go unnoticed and the wait would not end. The
    // path and interface arguments limit the signals to this device's own properties.
    wait->subscription = g_dbus_connection_signal_subscribe(
        bus_->connection, nullptr, kPropertiesIface, "PropertiesChanged", path_.c_str(), kDeviceIface,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params, gpointer data) {
          // A copy, not a reference: finish unsubscribes, which releases the subscription's hold
          // on the wait while this handler may still be using it.
          auto wait = *static_cast<std::shared_ptr<Wait>*>(data);
          // The signal carries the interface name, the changed properties and the names of
          // invalidated ones; the second member is the dictionary wanted here.
          Variant changed = adopt(g_variant_get_child_value(params, 1));
          if (Variant resolved = property(changed, "ServicesResolved", G_VARIANT_TYPE_BOOLEAN);
              resolved && g_variant_get_boolean(resolved.get()))
            return wait->finish(Unit{});
          if (Variant connected = property(changed, "Connected", G_VARIANT_TYPE_BOOLEAN);
              connected && !g_variant_get_boolean(connected.get()))
            wait->finish(Error{ErrorCode::Unavailable, kDisconnected});
        },
        held, [](gpointer data) { delete static_cast<std::shared_ptr<Wait>*>(data); });

    callBluez(bus_, path_, kPropertiesIface, "Get", g_variant_new("(ss)", kDeviceIface, "ServicesResolved"),
              kCallTimeoutMs, [wait](Result<Variant> reply) {
                if (!reply) return wait->finish(reply.failure());
                Variant boxed = adopt(g_variant_get_child_value(reply.value().get(), 0));
                // Get returns its value boxed in a variant inside the reply tuple, so there are
                // two layers to open. A value of false ends nothing: the wait goes on until a
                // signal or a disconnect.
                Variant value = adopt(g_variant_get_variant(boxed.get()));
                if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value.get()))
                  wait->finish(Unit{});
              });
  }

  // Rebuilds the characteristic list from BlueZ's object tree, where each child names its parent:
  // a descriptor its characteristic, a characteristic its service, a service its device. Separate
  // passes collect services and descriptors first, so the result does not depend on the order of
  // objects in the reply.
  void loadGatt(BleDone<Unit> done) {
    auto self = shared_from_this();
    managedObjects(bus_, [self, done = std::move(done)](Result<ManagedObjects> objects) {
      if (!objects) return done(objects.failure());
      std::map<std::string, std::string> services;  // path → UUID
      for (const auto& [path, interfaces] : objects.value()) {
        Variant props = interfaceOf(interfaces, kServiceIface);
        // The tree covers all of BlueZ's devices, so this test is what limits the result to this
        // one. Objects without the service interface have null props and are skipped.
        if (props && pathProperty(props, "Device") == self->path_)
          services.emplace(path, text::asciiLower(textProperty(props, "UUID").value_or("")));
      }
      std::map<std::string, std::vector<std::string>> descriptors;  // characteristic path → UUIDs
      for (const auto& [path, interfaces] : objects.value()) {
        Variant props = interfaceOf(interfaces, kDescriptorIface);
        // Descriptors of other devices are collected too, but do no harm: they are looked up by
        // characteristic path, and only this device's characteristics get that far.
        if (auto owner = pathProperty(props, "Characteristic"))
          descriptors[*owner].push_back(text::asciiLower(textProperty(props, "UUID").value_or("")));
      }
      std::vector<std::pair<BleCharacteristic, std::string>> gatt;
      for (const auto& [path, interfaces] : objects.value()) {
        Variant props = interfaceOf(interfaces, kCharacteristicIface);
        auto service = pathProperty(props, "Service");
        if (!service || !services.count(*service)) continue;
        BleCharacteristic c;
        c.uuid = text::asciiLower(textProperty(props, "UUID").value_or(""));
        c.serviceUuid = services.at(*service);
        c.flags = gattFlags(textListProperty(props, "Flags"));
        // A characteristic without descriptors gets an empty list, as operator[] creates the
        // missing entry.
        c.descriptors = descriptors[path];
        gatt.emplace_back(std::move(c), path);
      }
      {
        // The whole list is replaced in one step, so readers see the old one or the new one. The
        // lock is released before `done` runs, because a callback that calls characteristics or
        // write would otherwise block on the same mutex.
        std::lock_guard lock(self->mutex_);
        self->gatt_ = std::move(gatt);
      }
      done(Unit{});
    });
  }

  // Borrowed from the central, which must therefore outlive the peripherals and adapters it led
  // to.
  Loop& loop_;
  BusRef bus_;
  const std::string path_;
  const PeripheralId id_;
  mutable std::mutex mutex_;
  std::vector<std::pair<BleCharacteristic, std::string>> gatt_;  // with each one's object path
  std::weak_ptr<Wait> waiting_;  // loop thread only
};

class BluezAdapter final : public BleAdapter, public std::enable_shared_from_this<BluezAdapter> {
 public:
  BluezAdapter(Loop& loop, BusRef bus, std::string path, std::string address)
      : loop_(loop), bus_(std::move(bus)), path_(std::move(path)), address_(std::move(address)) {}

  void startScan(BleDone<Unit> done) override {
    auto self = shared_from_this();
    loop_.post([self, done = std::move(done)]() mutable {
      GVariantBuilder filter;
      g_variant_builder_init(&filter, G_VARIANT_TYPE_VARDICT);
      // Limits discovery to low-energy devices. The filter is set before discovery starts, and if
      // BlueZ refuses it, no scan is started.
      g_variant_builder_add(&filter, "{sv}", "Transport", g_variant_new_string("le"));
      callBluez(self->bus_, self->path_, kAdapterIface, "SetDiscoveryFilter", g_variant_new("(a{sv})", &filter),
                kCallTimeoutMs, [self, done = std::move(done)](Result<Variant> filtered) mutable {
                  if (!filtered) return done(filtered.failure());
                  callBluez(self->bus_, self->path_, kAdapterIface, "StartDiscovery", nullptr, kCallTimeoutMs,
                            toUnit(std::move(done)));
                });
    });
  }

  void stopScan(BleDone<Unit> done) override {
    auto self = shared_from_this();
    loop_.post([self, done = std::move(done)]() mutable {
      // BlueZ counts discovery per bus client, so the stop has to go over the same connection as
      // the start; the shared bus_ ensures this.
      callBluez(self->bus_, self->path_, kAdapterIface, "StopDiscovery", nullptr, kCallTimeoutMs, toUnit(std::move(done)));
    });
  }

  // Lists the devices BlueZ currently knows on this adapter, which can include some known from
  // before the scan. Each call makes new objects: two for the same device have equal ids, but each
  // needs its own discoverServices before its characteristics can be used.
  void peripherals(BleDone<BlePeripherals> done) override {
    auto self = shared_from_this();
    loop_.post([self, done = std::move(done)]() mutable {
      managedObjects(self->bus_, [self, done = std::move(done)](Result<ManagedObjects> objects) {
        if (!objects) return done(objects.failure());
        BlePeripherals seen;
        for (const auto& [path, interfaces] : objects.value()) {
          Variant props = interfaceOf(interfaces, kDeviceIface);
          if (!props || pathProperty(props, "Adapter") != self->path_) continue;
          auto address = textProperty(props, "Address");
          // Without an address no stable id can be computed, so the device is left out.
          if (!address) continue;
          seen.push_back(std::make_shared<BluezPeripheral>(self->loop_, self->bus_, path,
                                                           bluezPeripheralId(self->address_, *address)));
        }
        done(std::move(seen));
      });
    });
  }

 private:
  Loop& loop_;
  BusRef bus_;
  const std::string path_;
  const std::string address_;
};

}  // namespace

BluezCentral::BluezCentral() : loop_(std::make_unique<Loop>()) {}
BluezCentral::~BluezCentral() = default;

void BluezCentral::adapters(BleDone<BleAdapters> done) {
  Loop& loop = *loop_;
  loop.post([&loop, done = std::move(done)]() mutable {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (!address) return done(busError(error));
    struct Pending {
      Loop& loop;
      BleDone<BleAdapters> done;
    };
    // Opens a connection of its own rather than the process-wide shared one, so that Bus may close
    // it. The message-bus flag makes GIO register with the daemon, which is needed before calls
    // can be routed to BlueZ.
    g_dbus_connection_new_for_address(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
          GError* error = nullptr;
          GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, &error);
          if (!connection) return pending->done(busError(error));
          // Losing the bus should fail the pending calls; with this flag on, GIO would end the
          // whole process.
          g_dbus_connection_set_exit_on_close(connection, FALSE);
          auto bus = std::make_shared<Bus>(connection);
          Loop& loop = pending->loop;
          // The captured bus keeps the connection open during the query. If the query fails or
          // finds no adapter, nothing holds it afterwards and it is closed.
          managedObjects(bus, [&loop, bus, done = std::move(pending->done)](Result<ManagedObjects> objects) {
            if (!objects) return done(objects.failure());
            std::vector<std::pair<std::string, std::string>> found;  // path, address
            for (const auto& [path, interfaces] : objects.value())
              if (Variant props = interfaceOf(interfaces, kAdapterIface))
                found.emplace_back(path, textProperty(props, "Address").value_or(""));
            // Gives a stable order by object path, so hci0 comes before hci1 whatever the order of
            // the reply. The comparison is textual: hci10 comes before hci2.
            std::sort(found.begin(), found.end());
            BleAdapters adapters;
            for (auto& [path, address] : found) adapters.push_back(std::make_shared<BluezAdapter>(loop, bus, path, address));
            done(std::move(adapters));
          });
        },
        new Pending{loop, std::move(done)});
    g_free(address);
  });
}

// Derives a name-based UUID, so the same adapter and device addresses give the same id in every
// run with nothing stored. A device seen through another adapter gets another id. Changing the
// namespace, the separator or the upper-casing changes the ids and breaks any match with ones kept
// earlier.
PeripheralId bluezPeripheralId(const std::string& adapterAddress, const std::string& deviceAddress) {
  // A namespace of this program's own for the UUIDs of Bluetooth devices.
  static const unsigned char kNamespace[16] = {0x4e, 0x8a, 0x1c, 0x52, 0x93, 0x0d, 0x4b, 0x6f,
                                               0xa7, 0x21, 0x5c, 0x3e, 0x90, 0xd4, 0x17, 0xb8};
  // Upper-casing makes the id independent of how the addresses are written: "aa:0b" and "AA:0B"
  // give the same name.
  const std::string name = upper(adapterAddress) + "/" + upper(deviceAddress);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_MD_CTX* sha1 = EVP_MD_CTX_new();
  EVP_DigestInit_ex(sha1, EVP_sha1(), nullptr);
  EVP_DigestUpdate(sha1, kNamespace, sizeof kNamespace);
  EVP_DigestUpdate(sha1, name.data(), name.size());
  EVP_DigestFinal_ex(sha1, digest, &length);
  EVP_MD_CTX_free(sha1);
  PeripheralId id{};
  // SHA-1 gives 20 bytes, of which the id takes the leading ones. The next two lines overwrite the
  // version and variant bits: a byte 6 of 0xc7 becomes 0x07 | 0x50 = 0x57, and a byte 8 of 0xe3
  // becomes 0x23 | 0x80 = 0xa3.
  std::copy_n(digest, id.size(), id.begin());
  id[6] = static_cast<std::uint8_t>((id[6] & 0x0f) | 0x50);  // version 5
  id[8] = static_cast<std::uint8_t>((id[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return id;
}

}  // namespace vorena::platform
