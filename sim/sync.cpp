// The sync API: the per-company change feed (pull) and the endpoint that applies the point of
// sale's queued operations (push), idempotent by op_id. Also the control routes that tests use
// to get tokens without the sign-in pages and to read what the server received.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

#include "base/text.hpp"
#include "sim/context.hpp"

namespace vorena::sim {
namespace {

constexpr const char* kChangesPath = "/oauth/connect/sync/changes";
constexpr const char* kApplyPath = "/oauth/connect/sync/apply";
constexpr int kDefaultLimit = 500;
constexpr int kMaxLimit = 1000;

// ---- small encodings ----------------------------------------------------------------------

std::string hmac(const std::string& key, const std::string& data) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), mac, &len);
  return std::string(reinterpret_cast<char*>(mac), len);
}

// Turns a null or non-string value into an empty string, so one `empty()` test covers missing and
// mistyped fields in the checks below.
std::string text(const Json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

std::string trimmed(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Loose test for settings held as booleans, numbers or text: 0, "" and null are false, while "0",
// "false" and even empty arrays or objects are true.
bool truthy(const Json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  if (v.is_string()) return !v.get<std::string>().empty();
  return !v.is_null();
}

Json textOrNull(const Json& v) {
  if (!v.is_string()) return nullptr;
  auto t = trimmed(v.get<std::string>());
  return t.empty() ? Json(nullptr) : Json(t);
}

// ---- cursors -------------------------------------------------------------------------------
// A cursor is text::base64UrlEncode(JSON [company, entity, seq, key id]) "." text::base64UrlEncode(HMAC). The key is
// random per store and lives in kv, so a reset store has a new key id: cursors of the old feed
// then restart from the beginning instead of being refused, and the app recovers on its own.

struct CursorKey {
  std::string secret;
  // Travels readable inside the cursor, to tell cursors of an earlier store from those of this
  // one.
  std::string id;
};

// Makes the key on first use and saves it in the caller's transaction, so even a first pull writes
// to the store. Later calls return the same pair, which keeps earlier cursors valid.
CursorKey cursorKey(Tx& tx) {
  auto stored = tx.kv("sync", "cursor_key");
  if (!stored) {
    stored = Json{{"secret", randomToken(32)}, {"id", randomToken(8)}};
    tx.setKv("sync", "cursor_key", *stored);
  }
  return CursorKey{(*stored)["secret"].get<std::string>(), (*stored)["id"].get<std::string>()};
}

// The signature covers the exact dumped text, and `decodeCursor` checks the decoded bytes rather
// than a new dump, so both sides hash the same input.
std::string encodeCursor(Tx& tx, const std::string& company, const std::string& entity, std::int64_t seq) {
  auto key = cursorKey(tx);
  std::string payload = Json::array({company, entity, seq, key.id}).dump();
  return text::base64UrlEncode(payload) + "." + text::base64UrlEncode(hmac(key.secret, payload));
}

// The position after which the page starts, or the reason the cursor is refused.
struct CursorPosition {
  std::int64_t after = 0;
  // Empty when the cursor is accepted, also when the feed restarts from 0.
  std::string error;
};

// Checks run from shape to owner to key to signature. The company and entity tests come before the
// signature but can only refuse the cursor; its position is returned only once the signature has
// matched.
CursorPosition decodeCursor(Tx& tx, const std::string& cursor, const std::string& company, const std::string& entity) {
  const CursorPosition invalid{0, "Curseur invalide."};
  auto dot = cursor.find('.');
  if (dot == std::string::npos) return invalid;
  auto payload = text::base64UrlDecode(cursor.substr(0, dot));
  auto mac = text::base64UrlDecode(cursor.substr(dot + 1));
  if (!payload || !mac) return invalid;
  // With exceptions off, bad JSON gives a discarded value, which is not an array and so falls to
  // the refusal below.
  auto fields = Json::parse(*payload, nullptr, false);
  if (!fields.is_array() || fields.size() != 4 || !fields[0].is_string() || !fields[1].is_string() ||
      !fields[2].is_number_integer() || !fields[3].is_string())
    return invalid;
  if (fields[0] != company) return {0, "Ce curseur a été émis pour une autre entreprise."};
  if (fields[1] != entity) return {0, "Ce curseur a été émis pour une autre entité (" + text(fields[1]) + ")."};
  auto key = cursorKey(tx);
  // Has to precede the signature check: a cursor from an earlier store was signed with another
  // secret and would be refused, whereas position 0 with no error restarts the feed.
  if (fields[3] != key.id) return {0, ""};
  auto expected = hmac(key.secret, *payload);
  // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
  // buffers; its running time does not depend on where they differ.
  if (mac->size() != expected.size() || CRYPTO_memcmp(mac->data(), expected.data(), expected.size()) != 0)
    return invalid;
  auto seq = fields[2].get<std::int64_t>();
  if (seq < 0) return invalid;
  return {seq, ""};
}

// ---- callers -------------------------------------------------------------------------------

struct Caller {
  std::string company;
  std::string userId;
};

// When it returns nothing, the 401 or 403 answer is already written and the caller has only to
// return. The company comes from the token; the header can confirm it but not change it.
std::optional<Caller> authenticate(Tx& tx, const httplib::Request& req, httplib::Response& res) {
  auto token = bearerToken(req);
  auto record = token ? liveToken(tx, "access", *token) : std::nullopt;
  if (!record) {
    sendMessage(res, 401, "Jeton d'accès absent, invalide, expiré ou révoqué.");
    return std::nullopt;
  }
  Caller caller{(*record)["company_id"].get<std::string>(), (*record)["user_id"].get<std::string>()};
  // Without the header the token's company is meant; a different one is another tenant's data.
  const auto& header = req.get_header_value("X-Company");
  if (!header.empty() && header != caller.company) {
    sendMessage(res, 403, "L'en-tête X-Company ne correspond pas à l'entreprise du jeton.");
    return std::nullopt;
  }
  return caller;
}

// ---- applying operations -------------------------------------------------------------------

struct Answer {
  // Sends `body` to the `conflicts` list of the reply instead of `results`, now and when the
  // stored answer is replayed.
  bool conflict = false;
  Json body;
};

// Applies the operations of one caller's batch inside its transaction. `apply` validates an
// operation, finds the record it is about and hands over to a create method or to `update`;
// refusals are returned as answers rather than thrown, so the rest of the batch goes on. `opId_`
// and `localId_` belong to the current operation and are set again by each `apply`, so calls on
// one instance must not overlap.
class Applier {
 public:
  Applier(Tx& tx, const Options& options, std::string company, bool translateIds)
      : tx_(tx), options_(options), company_(std::move(company)), translateIds_(translateIds) {}

  Answer apply(const Json& op) {
    // Kept as raw JSON so that a number or null goes back to the sender unchanged.
    opId_ = op.contains("op_id") ? op["op_id"] : Json(nullptr);
    const std::string entity = text(op.value("entity", Json()));
    const std::string opType = op.contains("op_type") ? text(op["op_type"]) : "create";
    // Set before the first refusal, since `reject` echoes it: a leftover would name the previous
    // operation's record.
    localId_ = text(op.value("entity_id", Json()));
    if (entity != "customers" && entity != "orders" && entity != "payments")
      return reject("No sync handler for entity: " + entity);
    if (opType != "create" && opType != "update")
      return reject("Opération non prise en charge : « " + opType + " ».");
    const Json& payload = op.contains("payload") ? op["payload"] : Json();
    if (!payload.is_object()) return reject("Données invalides : payload doit être un objet JSON.");
    if (localId_.empty()) localId_ = text(payload.value("id", Json()));
    if (localId_.empty()) return reject("Données invalides : entity_id manquant.");
    if (payload.contains("company_id") && payload["company_id"].is_string() && payload["company_id"] != company_)
      return reject("Données invalides : company_id ne correspond pas à l'entreprise connectée.");

    // The same lookup serves both ways: an update needs a live record, a create must not find one.
    // A deleted record counts as not found, so it can be created again.
    auto existing = resolve(entity, localId_);
    if (opType == "update") return update(entity, existing, op, payload);
    if (existing) {
      Json current = *tx_.get(company_, entity, *existing);
      return Answer{true, Json{{"op_id", opId_}, {"server_payload", current},
                               {"reason", "Cet enregistrement existe déjà sur le serveur."}}};
    }
    if (entity == "customers") return createCustomer(payload);
    if (entity == "orders") return createOrder(payload);
    return createPayment(payload);
  }

 private:
  // Has the same six keys as `applied`, with nulls where nothing was written. `entity_id` is null
  // when the operation named none.
  Answer reject(const std::string& error) {
    return Answer{false, Json{{"op_id", opId_}, {"status", "rejected"}, {"entity_id", localId_.empty() ? Json() : Json(localId_)},
                              {"version", nullptr}, {"server_payload", nullptr}, {"error", error}}};
  }

  // `version` is the change number returned by `put`. The feed reports the same number, and
  // `update` compares `base_version` with it.
  Answer applied(const std::string& id, std::int64_t version, const Json& snapshot) {
    return Answer{false, Json{{"op_id", opId_}, {"status", "applied"}, {"entity_id", id}, {"version", version},
                              {"server_payload", snapshot}, {"error", nullptr}}};
  }

  // The server id of a record known by its own id or by the local id it was created under.
  std::optional<std::string> resolve(const std::string& entity, const std::string& id) {
    // The id itself is tried first, then, when translation is on, the mapping saved by `newId`.
    // The mapped record must still be live, so a local id whose server record was deleted resolves
    // to nothing.
    if (id.empty()) return std::nullopt;
    if (tx_.get(company_, entity, id)) return id;
    if (!translateIds_) return std::nullopt;
    if (auto mapped = tx_.kv("idmap", company_ + "/" + entity + "/" + id))
      if (tx_.get(company_, entity, mapped->get<std::string>())) return mapped->get<std::string>();
    return std::nullopt;
  }

  // The id the new record gets: the device's, or with --server-ids one the server makes up.
  std::string newId(const std::string& entity, const std::string& prefix) {
    // With server ids the first customer becomes "cus_srv_000001" and the local id is kept in
    // `idmap`. That writes to the store, so the create methods call this only after their last
    // check: returning a refusal does not roll back.
    if (!options_.serverIds) return localId_;
    std::string id = prefix + pad(nextSerial(entity), 6);
    tx_.setKv("idmap", company_ + "/" + entity + "/" + localId_, id);
    return id;
  }

  std::int64_t nextSerial(const std::string& entity) {
    const std::string key = "serial/" + company_ + "/" + entity;
    std::int64_t n = tx_.kv("sync", key).value_or(Json(0)).get<std::int64_t>() + 1;
    tx_.setKv("sync", key, n);
    return n;
  }

  // Pads but does not cut: 42 at width 6 gives "000042", 1234567 stays as it is.
  static std::string pad(std::int64_t n, int width) {
    std::string s = std::to_string(n);
    return s.size() < static_cast<std::size_t>(width) ? std::string(width - s.size(), '0') + s : s;
  }

  std::int64_t versionOf(const std::string& entity, const std::string& id) { return tx_.seqOf(company_, entity, id); }

  // Works out the display name and its parts from whichever the payload has: `name` alone is
  // split, `first_name` and `last_name` alone are joined, and a customer with neither is refused.
  Answer createCustomer(const Json& p) {
    std::string name = trimmed(text(p.value("name", Json())));
    Json first = textOrNull(p.value("first_name", Json()));
    Json last = textOrNull(p.value("last_name", Json()));
    if (name.empty()) name = trimmed(text(first) + " " + text(last));
    if (name.empty()) return reject("Données invalides : le nom du client est obligatoire.");
    if (first.is_null() && last.is_null()) {
      // The platform keeps given and family names apart; the till sends one name.
      auto space = name.find(' ');
      // Splits at the first space: "One Two Three" gives "One" and "Two Three". Without a space,
      // `substr` takes the whole name and the last name is null.
      first = name.substr(0, space);
      last = space == std::string::npos ? Json(nullptr) : Json(trimmed(name.substr(space)));
    }
    const std::int64_t now = nowMs();
    std::string id = newId("customers", "cus_srv_");
    Json s = {{"id", id},
              {"company_id", company_},
              {"first_name", first},
              {"last_name", last},
              {"name", name},
              {"email", textOrNull(p.value("email", Json()))},
              {"phone", textOrNull(p.value("phone", Json()))},
              {"company_name", textOrNull(p.value("company_name", Json()))},
              {"type", p.value("type", Json()).is_string() ? p["type"] : Json("individual")},
              {"created_at", now},
              {"updated_at", now}};
    return applied(id, tx_.put(company_, "customers", id, s, "create"), s);
  }

  Answer createOrder(const Json& p) {
    const std::string shopId = text(p.value("shop_id", Json()));
    if (shopId.empty() || !tx_.get(company_, "shops", shopId)) return reject("POS shop not found for company.");
    const Json& products = p.contains("products") ? p["products"] : Json();
    if (!products.is_array() || products.empty())
      return reject("Données invalides : la commande doit contenir au moins une ligne (products).");
    // Every line is checked before any is built, so one bad line refuses the order whole. Messages
    // count lines from 1.
    for (std::size_t i = 0; i < products.size(); ++i) {
      const Json& l = products[i];
      const std::string where = "Données invalides : ligne " + std::to_string(i + 1) + " de la commande";
      if (!l.is_object() || text(l.value("product_id", Json())).empty()) return reject(where + " sans product_id.");
      if (!l.value("quantity", Json()).is_number() || l["quantity"].get<double>() <= 0)
        return reject(where + " : la quantité doit être un nombre positif.");
      if (!l.value("price", Json()).is_number() || l["price"].get<double>() < 0)
        return reject(where + " : le prix doit être un nombre positif ou nul.");
    }
    if (!p.value("amount", Json()).is_number() || p["amount"].get<double>() < 0)
      return reject("Données invalides : le montant de la commande (amount) doit être un nombre positif ou nul.");

    const std::int64_t now = nowMs();
    const std::string id = newId("orders", "ord_srv_");
    Json customerId = nullptr, customerName = textOrNull(p.value("customer_name", Json()));
    // A customer known under either id is stored with the server's id and name. An unknown one
    // does not refuse the order: the given id and name are kept as sent.
    if (auto given = text(p.value("customer_id", Json())); !given.empty()) {
      auto known = resolve("customers", given);
      customerId = known ? *known : given;
      if (known) customerName = tx_.get(company_, "customers", *known)->value("name", Json());
    }
    std::string reference = text(p.value("reference", Json()));
    // Replaces the device's reference with a serial of its own, apart from the order ids: the
    // first is 2000 + 1, padded to "CMD-002001".
    if (options_.serverIds) reference = "CMD-" + pad(2000 + nextSerial("order_references"), 6);
    if (reference.empty()) reference = id;
    const Json billing = p.value("billing", Json::object());
    // A missing or non-numeric total becomes 0, and so does each total when `billing` is not an
    // object.
    auto fromBilling = [&](const char* key) {
      return billing.is_object() && billing.value(key, Json()).is_number() ? billing[key] : Json(0);
    };
    Json lines = Json::array();
    for (std::size_t i = 0; i < products.size(); ++i) {
      const Json& l = products[i];
      // A line without a string id gets one from its place: the order id followed by "-L1" for the
      // first.
      Json line = {{"id", l.value("id", Json()).is_string() ? l["id"] : Json(id + "-L" + std::to_string(i + 1))},
                   {"product_id", l["product_id"]},
                   {"variant_id", l.value("variant_id", Json())},
                   {"title", l.value("title", Json())},
                   {"price", l["price"]},
                   {"quantity", l["quantity"]}};
      // Copied only when sent, so an absent key stays absent instead of becoming null like
      // `variant_id` or `title`.
      for (const char* extra : {"type", "service_id", "professionals", "metadata"})
        if (l.contains(extra)) line[extra] = l[extra];
      lines.push_back(line);
    }
    Json s = {{"id", id},
              {"company_id", company_},
              {"shop_id", shopId},
              {"customer_id", customerId},
              {"customer_name", customerName},
              {"reference", reference},
              {"status", p.value("status", Json()).is_string() ? p["status"] : Json("pending")},
              {"state", p.value("state", Json())},
              {"currency", p.value("currency", Json())},
              {"subtotal", fromBilling("subtotal")},
              {"discount_total", fromBilling("discount_total")},
              {"tax_total", fromBilling("tax_total")},
              {"amount", p["amount"]},
              {"source", p.value("source", Json()).is_string() ? p["source"] : Json("POS")},
              {"billing_status", billing.is_object() ? billing.value("status", Json()) : Json()},
              {"metadata", p.value("metadata", Json()).is_object() ? p["metadata"] : Json::object()},
              {"products", lines},
              {"discounts", p.value("discounts", Json::array())},
              {"taxes", p.value("taxes", Json::array())},
              {"created_at", now},
              {"updated_at", now}};
    // The order is written before the stock, so its number comes first: 41 for the order, say,
    // then 42 and 43 for two products. The answer carries the order's own number.
    std::int64_t version = tx_.put(company_, "orders", id, s, "create");
    lowerStock(lines, now);
    return applied(id, version, s);
  }

  // Stock-followed variants sold by the order lose the quantities; one product change each.
  void lowerStock(const Json& lines, std::int64_t now) {
    // Quantities are summed before any product is touched: lines of 2 and 1 of the same variant
    // take 3 away in one change. Lines without a variant do not count.
    std::map<std::string, std::map<std::string, double>> sold;  // product → variant → quantity
    for (const auto& l : lines)
      if (l["variant_id"].is_string()) sold[l["product_id"].get<std::string>()][l["variant_id"].get<std::string>()] +=
          l["quantity"].get<double>();
    bool negativeAllowed = false;
    if (auto company = tx_.get(company_, "companies", company_)) {
      const Json variables = company->value("variables", Json());
      const Json order = variables.is_object() ? variables.value("order", Json()) : Json();
      negativeAllowed = order.is_object() && truthy(order.value("allow_negative_stocks", Json()));
    }
    for (auto& [productId, variants] : sold) {
      auto product = tx_.get(company_, "products", productId);
      if (!product || !(*product)["variants"].is_array()) continue;
      bool changed = false;
      for (auto& v : (*product)["variants"]) {
        auto it = variants.find(text(v.value("id", Json())));
        if (it == variants.end() || !truthy(v.value("follow_stock", Json())) || !v.value("stock_quantity", Json()).is_number())
          continue;
        // With 5 in stock and 8 sold this gives -3, which is kept if negatives are allowed and
        // raised to 0 if not.
        double left = v["stock_quantity"].get<double>() - it->second;
        if (!negativeAllowed) left = std::max(0.0, left);
        // Keeps whole stocks as JSON integers: 5 - 2 is stored as 3, not 3.0, while 2.5 - 1 stays
        // 1.5.
        if (left == static_cast<double>(static_cast<std::int64_t>(left)))
          v["stock_quantity"] = static_cast<std::int64_t>(left);
        else
          v["stock_quantity"] = left;
        v["updated_at"] = now;
        changed = true;
      }
      if (!changed) continue;
      (*product)["updated_at"] = now;
      tx_.put(company_, "products", productId, *product, "update");
    }
  }

  Answer createPayment(const Json& p) {
    const std::string orderRef = text(p.value("order_id", Json()));
    // A payment may name its order by the local id; the record below stores the resolved one.
    auto orderId = resolve("orders", orderRef);
    if (!orderId) return reject("POS order not found for payment.");
    Json account = nullptr;
    if (auto accountId = text(p.value("treasury_account_id", Json())); !accountId.empty()) {
      auto found = tx_.get(company_, "treasury_accounts", accountId);
      if (!found) return reject("POS treasury account not found for company.");
      account = *found;
    }
    if (!p.value("amount", Json()).is_number() || p["amount"].get<double>() < 0)
      return reject("Données invalides : le montant du paiement doit être un nombre positif ou nul.");
    // Present because `resolve` found it live just above. It is only read, to supply a shop the
    // payload lacks; the payment leaves the order unchanged.
    const Json order = *tx_.get(company_, "orders", *orderId);
    const std::int64_t now = nowMs();
    const std::string id = newId("payments", "pay_srv_");
    Json label = textOrNull(p.value("treasury_account_label", Json()));
    if (label.is_null() && account.is_object()) label = account.value("label", account.value("name", Json()));
    Json s = {{"id", id},
              {"order_id", *orderId},
              {"company_id", company_},
              {"shop_id", p.value("shop_id", Json()).is_string() ? p["shop_id"] : order.value("shop_id", Json())},
              {"treasury_account_id", account.is_object() ? account["id"] : Json()},
              {"treasury_account_label", label},
              {"method", p.value("method", Json())},
              {"amount", p["amount"]},
              {"metadata", p.value("metadata", Json()).is_object() ? p["metadata"] : Json::object()},
              {"created_at", now},
              {"updated_at", now}};
    return applied(id, tx_.put(company_, "payments", id, s, "create"), s);
  }

  // Updates merge the payload's fields into the server record; ids, owners and order lines
  // (which moved stock) stay as they are.
  Answer update(const std::string& entity, const std::optional<std::string>& existing, const Json& op,
                const Json& payload) {
    if (!existing) return reject("Enregistrement introuvable sur le serveur : " + entity + " " + localId_ + ".");
    const std::int64_t current = versionOf(entity, *existing);
    Json record = *tx_.get(company_, entity, *existing);
    // A sender that gives no integer `base_version` overwrites without a check. Otherwise it must
    // match exactly: base 7 against a server at 9 is a conflict, answered with the server's record
    // and nothing written.
    if (op.value("base_version", Json()).is_number_integer() && op["base_version"].get<std::int64_t>() != current)
      return Answer{true, Json{{"op_id", opId_}, {"server_payload", record},
                               {"reason", "Version dépassée : le serveur est à la version " + std::to_string(current) + "."}}};
    static const std::vector<std::string> fixed = {"id", "company_id", "order_id", "products", "reference", "shop_id"};
    // The merge goes one level deep: a sent null overwrites, a nested object replaces the old one
    // whole, an unsent key keeps its value.
    for (auto it = payload.begin(); it != payload.end(); ++it)
      if (std::find(fixed.begin(), fixed.end(), it.key()) == fixed.end()) record[it.key()] = it.value();
    if (entity == "orders" && payload.contains("billing") && payload["billing"].is_object())
      record["billing_status"] = payload["billing"].value("status", record.value("billing_status", Json()));
    // Set after the merge, so that an `updated_at` in the payload does not win.
    record["updated_at"] = nowMs();
    return applied(*existing, tx_.put(company_, entity, *existing, record, "update"), record);
  }

  Tx& tx_;
  const Options& options_;
  std::string company_;
  bool translateIds_ = true;
  Json opId_;
  std::string localId_;
};

// What the server received: each operation the first time its op_id arrives, by entity, and
// how many times every op_id arrived.
// One row per operation, not one document rewritten at each: a day of sales stays cheap to note.
void noteReceived(Tx& tx, const Json& op) {
  const std::string opId = op.is_object() ? text(op.value("op_id", Json())) : "";
  // An operation without an op_id cannot be recognised, so it counts as new at each arrival.
  bool first = true;
  if (!opId.empty()) {
    const std::int64_t seen = tx.kv("received_op_ids", opId).value_or(Json(0)).get<std::int64_t>();
    first = seen == 0;
    tx.setKv("received_op_ids", opId, seen + 1);
  }
  const std::string entity = op.is_object() ? text(op.value("entity", Json())) : "";
  if (!first || (entity != "orders" && entity != "payments" && entity != "customers")) return;
  // Keyed by arrival, so that the list reads in the order the operations came.
  const std::int64_t arrival = tx.kv("received", "arrivals").value_or(Json(0)).get<std::int64_t>() + 1;
  tx.setKv("received", "arrivals", arrival);
  char key[24];
  // `kvList` sorts keys as text, so they are padded to 12 digits; unpadded, "10" would come before
  // "9".
  std::snprintf(key, sizeof key, "%012lld", static_cast<long long>(arrival));
  tx.setKv("received_" + entity, key, op);
}

Json receivedList(Tx& tx, const std::string& entity) {
  Json list = Json::array();
  for (auto& [key, op] : tx.kvList("received_" + entity)) list.push_back(std::move(op));
  return list;
}

}  // namespace

// Registers the two sync routes and the two control routes. Handlers keep a reference to `ctx`,
// which must outlive the server. Each does its store work in one `transact`, where an early return
// still commits: only an exception rolls back.
void registerSync(httplib::Server& http, Context& ctx) {
  http.Get(kChangesPath, [&ctx](const httplib::Request& req, httplib::Response& res) {
    ctx.store.transact([&](Tx& tx) {
      auto caller = authenticate(tx, req, res);
      if (!caller) return;
      const std::string entity = req.get_param_value("entities");
      if (entity.empty()) return sendMessage(res, 400, "Le paramètre « entities » est obligatoire.");
      // The app pulls one entity at a time and keeps one cursor per entity: a list is a client fault.
      if (entity.find(',') != std::string::npos)
        return sendMessage(res, 400, "Une seule entité par requête (reçu : " + entity + ").");
      int limit = kDefaultLimit;
      if (req.has_param("limit")) {
        const std::string raw = req.get_param_value("limit");
        char* end = nullptr;
        // `end` must reach the terminator, so "12abc" is refused. A number too big for `long`
        // comes back as its largest value and is capped below.
        long v = std::strtol(raw.c_str(), &end, 10);
        if (raw.empty() || *end != '\0' || v < 1)
          return sendMessage(res, 400, "Le paramètre « limit » doit être un entier positif.");
        limit = static_cast<int>(std::min<long>(v, kMaxLimit));
      }
      std::int64_t after = 0;
      if (const std::string cursor = req.get_param_value("cursor"); !cursor.empty()) {
        auto position = decodeCursor(tx, cursor, caller->company, entity);
        if (!position.error.empty()) return sendMessage(res, 400, position.error);
        after = position.after;
      }
      // Asks for one row more than the page holds: with a limit of 500, a 501st row means more
      // remain. It is dropped here and opens the next page.
      auto rows = tx.changes(caller->company, entity, after, limit + 1);
      bool more = rows.size() > static_cast<std::size_t>(limit);
      if (more) rows.resize(static_cast<std::size_t>(limit));
      // The fault only raises the flag, so a client can be told to continue when nothing is left.
      if (ctx.faults.take("GET", kChangesPath, {"more"})) more = true;
      // Written as text around the stored snapshots: parsing and dumping each one again
      // cost most of a page's time.
      const std::int64_t last = rows.empty() ? after : rows.back().seq;
      std::string body = "{\"changes\":{" + Json(entity).dump() + ":[";
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& c = rows[i];
        if (i > 0) body += ',';
        body += "{\"entity_id\":" + Json(c.entityId).dump() + ",\"op_type\":" + Json(c.opType).dump() +
                ",\"changed_at\":" + std::to_string(c.changedAt) + ",\"version\":" + std::to_string(c.seq);
        // A delete has no `snapshot` key at all. The stored text goes in unquoted because `put`
        // saved it as JSON.
        if (c.opType != "delete" && !c.snapshot.empty()) body += ",\"snapshot\":" + c.snapshot;
        body += '}';
      }
      // The cursor points at the last row sent, or on an empty page at the position asked for, so
      // the client can go on from it.
      body += "]},\"next_cursor\":" + Json(encodeCursor(tx, caller->company, entity, last)).dump() +
              ",\"has_more\":" + (more ? "true" : "false") + "}";
      res.status = 200;
      // The server compresses "application/json" for clients that accept it; a page crosses
      // loopback only, where compressing megabytes costs the shared CPU far more than it saves.
      res.set_content(body, "application/json; charset=utf-8");
    });
  });

  http.Post(kApplyPath, [&ctx](const httplib::Request& req, httplib::Response& res) {
    // The batch is one transaction: stock, records, received notes and remembered answers are
    // committed together, and an exception drops them all. A refused operation is an ordinary
    // answer and undoes nothing.
    ctx.store.transact([&](Tx& tx) {
      auto caller = authenticate(tx, req, res);
      if (!caller) return;
      auto body = Json::parse(req.body, nullptr, false);
      if (!body.is_object() || !body.contains("operations") || !body["operations"].is_array())
        return sendMessage(res, 400, "Corps attendu : un objet JSON avec la liste « operations ».");
      const Json& ops = body["operations"];
      auto fault = ctx.faults.take("POST", kApplyPath, {"partial", "reject", "lost"});
      std::size_t answered = ops.size();
      // With 5 operations and a count of 2, the first two are answered and three are not; a
      // negative count answers none, and a large one is cut to the batch size.
      if (fault && (fault->kind == "partial" || fault->kind == "lost"))
        answered = std::min<std::size_t>(answered, std::max(0, fault->count));
      // "partial" leaves the unanswered operations unprocessed; "lost" applies them all and loses
      // their answers on the way back, as a cut connection does.
      const bool applyUnanswered = fault && fault->kind == "lost";

      // The translation switch is read once, so the whole batch follows one setting even if it
      // changes meanwhile.
      Applier applier(tx, ctx.options, caller->company, ctx.translateIds.load());
      Json results = Json::array(), conflicts = Json::array();
      for (std::size_t i = 0; i < ops.size(); ++i) {
        const Json& op = ops[i];
        // Comes before anything can skip the operation, so unprocessed, refused and repeated ones
        // are noted too.
        noteReceived(tx, op);
        if (i >= answered && !applyUnanswered) continue;
        const bool answers = i < answered;
        if (!op.is_object()) {
          if (answers) results.push_back(Json{{"op_id", nullptr}, {"status", "rejected"}, {"entity_id", nullptr}, {"version", nullptr},
                                 {"server_payload", nullptr}, {"error", "Données invalides : opération non reconnue."}});
          continue;
        }
        const std::string opId = text(op.value("op_id", Json()));
        // Tested before the remembered answers, so under this fault even an operation applied
        // earlier is refused.
        if (fault && fault->kind == "reject") {
          // An injected refusal is not remembered: replaying the operation later may succeed.
          results.push_back(Json{{"op_id", op.value("op_id", Json())}, {"status", "rejected"},
                                 {"entity_id", op.value("entity_id", Json())}, {"version", nullptr},
                                 {"server_payload", nullptr},
                                 {"error", fault->text.empty() ? "Opération refusée par le serveur." : fault->text}});
          continue;
        }
        const std::string key = caller->company + "/" + opId;
        if (!opId.empty()) {
          // A repeat gets the first answer word for word and changes nothing, be it applied,
          // conflicting or rejected. An operation once refused by `apply` therefore needs a new
          // op_id to be tried again.
          if (auto first = tx.kv("applied", key)) {
            if (answers) ((*first)["conflict"].get<bool>() ? conflicts : results).push_back((*first)["answer"]);
            continue;
          }
        }
        Answer answer = applier.apply(op);
        // Saved even when the answer is withheld: after a "lost" fault the repeat finds it here
        // instead of being applied twice. Without an op_id nothing is saved, and a repeat is
        // handled as new.
        if (!opId.empty()) tx.setKv("applied", key, Json{{"conflict", answer.conflict}, {"answer", answer.body}});
        if (answers) (answer.conflict ? conflicts : results).push_back(answer.body);
      }
      sendJson(res, 200, Json{{"results", results}, {"conflicts", conflicts}});
    });
  });

  // {"email", "kind"?: "access"|"embed", "ttl"?: seconds (0 or less gives an expired token)}
  http.Post("/__control/token", [&ctx](const httplib::Request& req, httplib::Response& res) {
    if (!controlAllowed(req, res, ctx)) return;
    auto body = Json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.value("email", Json()).is_string())
      return sendMessage(res, 400, "Le champ « email » est obligatoire.");
    const std::string kind = body.value("kind", std::string("access"));
    if (kind != "access" && kind != "embed") return sendMessage(res, 400, "« kind » doit valoir access ou embed.");
    // Used when `ttl` is missing or not an integer; each kind has its own default.
    const int defaultTtl = kind == "embed" ? ctx.options.embedTokenTtl : ctx.options.accessTokenTtl;
    const int ttl = body.value("ttl", Json()).is_number_integer() ? body["ttl"].get<int>() : defaultTtl;
    ctx.store.transact([&](Tx& tx) {
      auto account = accountByEmail(tx, body["email"].get<std::string>());
      if (!account) return sendMessage(res, 404, "Aucun compte pour cette adresse e-mail.");
      const std::string userId = account->user.value("id", "");
      auto record = issueToken(tx, kind, userId, account->companyId, body["email"].get<std::string>(), ttl);
      sendJson(res, 200, Json{{"access_token", record["token"]}, {"token_type", "Bearer"}, {"expires_in", ttl},
                              {"kind", kind}, {"company_id", account->companyId}, {"user_id", userId}});
    });
  });

  http.Get("/__control/received", [&ctx](const httplib::Request& req, httplib::Response& res) {
    if (!controlAllowed(req, res, ctx)) return;
    // Reads everything in one transaction, so the lists and the counts belong to the same moment;
    // the reply is sent after the lock is released.
    auto received = ctx.store.transact([](Tx& tx) {
      Json counts = Json::object();
      for (auto& [opId, count] : tx.kvList("received_op_ids")) counts[opId] = std::move(count);
      return Json{{"orders", receivedList(tx, "orders")},
                  {"payments", receivedList(tx, "payments")},
                  {"customers", receivedList(tx, "customers")},
                  {"op_ids", counts}};
    });
    sendJson(res, 200, received);
  });
}

}  // namespace vorena::sim
