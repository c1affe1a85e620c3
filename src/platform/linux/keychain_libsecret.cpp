/*
 * Stores, reads and deletes secrets through blocking libsecret calls. Each operation opens its own
 * service connection, builds the attribute table that identifies the item, and makes one call with
 * both. No connection is kept between operations. A failed connection is reported as Unavailable,
 * a failed call as Failed, and an absent item on read or remove as keychainItemMissing.
 */
#include "platform/linux/keychain_libsecret.hpp"

#include <libsecret/secret.h>

#include <memory>

namespace vorena::platform {

namespace {

// With SECRET_SCHEMA_NONE the schema name takes part in the match, so changing it would hide items
// already stored. The entry with a null name ends the attribute list.
const SecretSchema* schema() {
  static const SecretSchema s = {
      "com.vorena.desktop.GenericPassword",
      SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// Takes ownership of the error and frees it, so the caller must not use it afterwards. A null
// error gives the fallback text.
std::string takeMessage(GError* error) {
  std::string text = error && error->message ? error->message : "erreur inconnue";
  if (error) g_error_free(error);
  return text;
}

using ServicePtr = std::unique_ptr<SecretService, decltype(&g_object_unref)>;
using TablePtr = std::unique_ptr<GHashTable, decltype(&g_hash_table_unref)>;

// The connection to the Secret Service stands for the item handle: without it no item can
// be addressed at all.
Status connect(ServicePtr& out) {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (!service) return Error{ErrorCode::Unavailable, takeMessage(error)};
  out.reset(service);
  return okStatus();
}

TablePtr attributes(const std::string& service, const std::string& account) {
  // The closing nullptr ends the variable argument list. Callers pass the table as a temporary,
  // which lives until their synchronous call has returned.
  return TablePtr(secret_attributes_build(schema(), "service", service.c_str(), "account", account.c_str(), nullptr),
                  g_hash_table_unref);
}

}  // namespace

Result<std::string> SecretServiceKeychain::read(const std::string& service, const std::string& account) {
  ServicePtr svc(nullptr, g_object_unref);
  if (auto s = connect(svc); !s.ok()) return s.failure();
  GError* error = nullptr;
  SecretValue* value = secret_service_lookup_sync(svc.get(), schema(), attributes(service, account).get(), nullptr, &error);
  // A null value can mean failure or no match, so the error is examined first.
  if (error) return Error{ErrorCode::Failed, takeMessage(error)};
  if (!value) return keychainItemMissing();
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  // Copied before the value is released, and by length, so zero bytes inside the secret survive.
  std::string secret(bytes ? bytes : "", bytes ? length : 0);
  secret_value_unref(value);
  return secret;
}

Status SecretServiceKeychain::write(const std::string& service, const std::string& account,
                                            const std::string& secret) {
  ServicePtr svc(nullptr, g_object_unref);
  if (auto s = connect(svc); !s.ok()) return s;
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  std::string label = service + " (" + account + ")";
  GError* error = nullptr;
  // An item with the same attributes is replaced, so writing twice leaves the latest secret.
  gboolean stored = secret_service_store_sync(svc.get(), schema(), attributes(service, account).get(),
                                              SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error);
  secret_value_unref(value);
  if (!stored) return Error{ErrorCode::Failed, takeMessage(error)};
  return okStatus();
}

Status SecretServiceKeychain::remove(const std::string& service, const std::string& account) {
  ServicePtr svc(nullptr, g_object_unref);
  if (auto s = connect(svc); !s.ok()) return s;
  GError* error = nullptr;
  // FALSE without an error means that nothing matched, which is reported as a missing item.
  gboolean removed = secret_service_clear_sync(svc.get(), schema(), attributes(service, account).get(), nullptr, &error);
  if (error) return Error{ErrorCode::Failed, takeMessage(error)};
  return removed ? okStatus() : Status(keychainItemMissing());
}

}  // namespace vorena::platform
