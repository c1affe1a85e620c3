// The admin API under /2023-11: customer search and cash register sessions, authorised by an
// embedded token whose company must match the X-Company header. Error bodies are always
// {"message": text}.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "sim/admin_values.hpp"
#include "sim/context.hpp"

namespace vorena::sim {

namespace {

// The collection that holds the sessions, one set per company; opening, closing and listing must
// all use the same name.
constexpr const char* kSessions = "cash_register_sessions";
// Half a cent: sums of doubles drift, so 0.1 + 0.2 must still equal 0.3 here, while a real gap of
// 0.01 is refused.
constexpr double kCentTolerance = 0.005;

// Thrown from any depth of a handler, including inside a store transaction, and turned into the
// HTTP answer by guarded(). It isn't a std::exception, so it needs its own catch clause.
struct ApiError {
  int status;
  std::string message;
};

// Identity taken from the token record. Handlers use this companyId for every store access, never
// the request header.
struct Caller {
  std::string companyId;
  std::string userId;
  std::string email;
};

// A missing or dead token gives 401, a live one used for another company 403. An absent X-Company
// header reads as an empty string, so it fails against any token that names a company.
Caller authorize(const httplib::Request& req, Context& ctx) {
  auto token = bearerToken(req);
  if (!token) throw ApiError{401, "Authentification requise."};
  auto record = ctx.store.transact([&](Tx& tx) { return liveToken(tx, "embed", *token); });
  if (!record) throw ApiError{401, "Jeton d'accès invalide ou expiré."};
  Caller caller{textOf(*record, "company_id"), textOf(*record, "user_id"), textOf(*record, "email")};
  if (req.get_header_value("X-Company") != caller.companyId)
    throw ApiError{403, "Accès refusé : l'entreprise demandée ne correspond pas à votre session."};
  return caller;
}

using Handler = std::function<void(const httplib::Request&, httplib::Response&, const Caller&)>;

// Every request that reaches the admin API, authorised or not, in arrival order: tests read it
// to tell that a screen asked nothing. A long demo run keeps only the latest ones.
constexpr std::size_t kLoggedRequests = 1000;

void logRequest(Context& ctx, const httplib::Request& req) {
  ctx.store.transact([&](Tx& tx) {
    Json log = tx.kv("admin", "requests").value_or(Json::array());
    // At 1000 entries this keeps the last 999, and the push below brings the list back to 1000.
    // Reading, trimming and writing share one transaction so that the list is replaced as a unit.
    if (log.size() >= kLoggedRequests)
      log.erase(log.begin(), log.end() - static_cast<std::ptrdiff_t>(kLoggedRequests - 1));
    log.push_back({{"method", req.method}, {"path", req.path}});
    tx.setKv("admin", "requests", log);
  });
}

// Wraps a handler with logging, authorisation and error translation. `ctx` is captured by
// reference and must outlive the server; the handler is moved into the returned closure.
httplib::Server::Handler guarded(Context& ctx, Handler handler) {
  return [&ctx, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
    try {
      // Logged before authorize runs, so refused requests appear in the log too.
      logRequest(ctx, req);
      handler(req, res, authorize(req, ctx));
    } catch (const ApiError& e) {
      sendMessage(res, e.status, e.message);
    } catch (const std::exception&) {
      // The exception's text is dropped and the client sees only a generic message.
      sendMessage(res, 500, "Erreur interne du serveur.");
    }
  };
}

// An empty body counts as {}, so the handlers report missing fields themselves. Parsing doesn't
// throw: malformed text yields a discarded value, which isn't an object and gets the same 400 as
// an array or a bare number.
Json parseBody(const httplib::Request& req) {
  auto body = Json::parse(req.body.empty() ? "{}" : req.body, nullptr, false);
  if (!body.is_object()) throw ApiError{400, "Corps de requête JSON invalide."};
  return body;
}

// A positive integer query parameter; `fallback` when absent.
int intParam(const httplib::Request& req, const char* name, int fallback, int max) {
  if (!req.has_param(name)) return fallback;
  const std::string v = req.get_param_value(name);
  char* end = nullptr;
  // `end` shows where parsing stopped, so "12abc" is refused because `*end` is 'a'. A number too
  // large for long is clamped to its maximum, which then fails the `max` test.
  long n = std::strtol(v.c_str(), &end, 10);
  if (v.empty() || *end != '\0' || n < 1 || n > max)
    throw ApiError{422, std::string("Le paramètre ") + name + " doit être un entier entre 1 et " + std::to_string(max) + "."};
  return static_cast<int>(n);
}

// ---- customers --------------------------------------------------------------------------

std::string displayName(const Json& c) {
  // The first non-empty choice wins: name, then company name, then first and last name joined.
  // With only a last name, no leading space is added.
  if (auto n = textOf(c, "name"); !n.empty()) return n;
  if (auto n = textOf(c, "company_name"); !n.empty()) return n;
  std::string joined = textOf(c, "first_name");
  if (auto last = textOf(c, "last_name"); !last.empty()) joined += (joined.empty() ? "" : " ") + last;
  return joined;
}

// Missing, null and empty string all become null in the answer, while values such as 0 and false
// pass through unchanged.
Json nullable(const Json& record, const char* key) {
  if (!record.contains(key) || record[key].is_null()) return nullptr;
  if (record[key].is_string() && record[key].get<std::string>().empty()) return nullptr;
  return record[key];
}

std::string digitsOnly(const std::string& s) {
  std::string out;
  // The cast matters: isdigit is undefined for negative values, which the bytes of accented
  // characters can be where char is signed.
  for (char c : s)
    if (std::isdigit(static_cast<unsigned char>(c))) out.push_back(c);
  return out;
}

// Every word of the search must appear in one of the searchable fields (phones also match
// without their spaces and signs).
bool matchesSearch(const Json& c, const std::vector<std::string>& words) {
  std::vector<std::string> fields;
  for (const char* k : {"name", "first_name", "last_name", "company_name", "email", "phone"})
    fields.push_back(lowerAscii(textOf(c, k)));
  const std::string phoneDigits = digitsOnly(textOf(c, "phone"));
  for (const auto& w : words) {
    bool found = std::any_of(fields.begin(), fields.end(), [&](const std::string& f) { return f.find(w) != std::string::npos; });
    const bool phoneLike = std::all_of(w.begin(), w.end(), [](char ch) {
      return std::isdigit(static_cast<unsigned char>(ch)) || ch == '+' || ch == '-' || ch == '.' || ch == '(' || ch == ')';
    });
    // The word "+237-699" becomes "237699" and is found in a phone stored as "237 699 000". A word
    // without digits, such as "+", is held back because its empty digit string would be found in
    // every phone. With no words at all, the loop doesn't run and the customer matches.
    if (!found && phoneLike && !digitsOnly(w).empty()) found = phoneDigits.find(digitsOnly(w)) != std::string::npos;
    if (!found) return false;
  }
  return true;
}

// One criterion of the sort; listCustomers tries them in the order given and moves on when two
// rows tie.
struct SortKey {
  std::string field;
  bool descending;
};

// The list of accepted sort fields; parseSort answers 400 for anything else.
const std::vector<std::string> kSortable = {"id", "name", "first_name", "last_name", "company_name", "email",
                                            "phone", "type", "orders_count", "created_at", "updated_at"};
// These compare as numbers, since as text "10" would come before "9". A field listed here must
// also be in kSortable to be reachable.
const std::vector<std::string> kNumericSort = {"orders_count", "created_at", "updated_at"};

// "-created_at,name" gives {created_at, descending} then {name, ascending}. Empty parts, as in
// "name,,email" or a trailing comma, are skipped, and an empty text gives no keys.
std::vector<SortKey> parseSort(const std::string& text) {
  std::vector<SortKey> keys;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // Past the last comma, `start` is set to size + 1, which is what ends the `<=` loop.
    start = comma == std::string::npos ? text.size() + 1 : comma + 1;
    if (part.empty()) continue;
    bool desc = part[0] == '-';
    std::string field = desc ? part.substr(1) : part;
    if (std::find(kSortable.begin(), kSortable.end(), field) == kSortable.end())
      throw ApiError{400, "Tri non autorisé : " + field + "."};
    keys.push_back({field, desc});
  }
  return keys;
}

// Missing values sort after present ones whatever the direction.
int compareField(const Json& a, const Json& b, const std::string& field) {
  const bool numeric = std::find(kNumericSort.begin(), kNumericSort.end(), field) != kNumericSort.end();
  if (numeric) {
    auto x = numberOf(a.value(field, Json())), y = numberOf(b.value(field, Json()));
    // The codes 2 and -2 mean that one side is missing: -2 when only `a` has a value, 2 when only
    // `b` has, 0 when neither does. The caller must recognise them before applying the direction;
    // otherwise a descending sort would put missing values first.
    if (!x || !y) return x ? -2 : (y ? 2 : 0);
    return *x < *y ? -1 : (*x > *y ? 1 : 0);
  }
  // "name" compares the computed display name, so rows are ordered by the name the client is shown
  // even when the stored field is empty.
  std::string x = lowerAscii(field == "name" ? displayName(a) : textOf(a, field.c_str()));
  std::string y = lowerAscii(field == "name" ? displayName(b) : textOf(b, field.c_str()));
  if (x.empty() || y.empty()) return x.empty() ? (y.empty() ? 0 : 2) : -2;
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Builds the public form with a fixed set of keys: absent values appear as null, and other stored
// fields don't leak into the answer.
Json customerOut(const Json& c) {
  return Json{{"id", c.contains("id") ? c["id"] : Json()},
              {"type", nullable(c, "type")},
              {"first_name", nullable(c, "first_name")},
              {"last_name", nullable(c, "last_name")},
              {"company_name", nullable(c, "company_name")},
              {"name", displayName(c).empty() ? Json() : Json(displayName(c))},
              {"email", nullable(c, "email")},
              {"phone", nullable(c, "phone")},
              {"orders_count", c.value("orders_count", Json(0))},
              {"created_at", nullable(c, "created_at")},
              {"updated_at", nullable(c, "updated_at")}};
}

// Parameters are checked before the store is read. Then the company's customers are loaded,
// filtered, sorted and finally cut to one page, so `total` counts the matches and not the page.
void listCustomers(Context& ctx, const httplib::Request& req, httplib::Response& res, const Caller& caller) {
  const int page = intParam(req, "page", 1, 1000000);
  const int perPage = intParam(req, "per_page", 15, 100);
  const auto sort = parseSort(req.has_param("sort") ? req.get_param_value("sort") : "");
  std::vector<std::string> words;
  {
    std::string text = lowerAscii(req.get_param_value("filter[search]"));
    std::size_t i = 0;
    while (i < text.size()) {
      std::size_t j = text.find(' ', i);
      if (j == std::string::npos) j = text.size();
      // Consecutive spaces give j == i and add no word.
      if (j > i) words.push_back(text.substr(i, j - i));
      i = j + 1;
    }
  }

  // Both lists are read in one transaction so that the order counts belong to the same state as
  // the customers.
  auto [customers, orders] = ctx.store.transact([&](Tx& tx) {
    return std::make_pair(tx.list(caller.companyId, "customers"), tx.list(caller.companyId, "orders"));
  });
  std::map<std::string, int> ordersPerCustomer;
  for (const auto& o : orders)
    if (auto id = textOf(o, "customer_id"); !id.empty()) ++ordersPerCustomer[id];

  std::vector<Json> rows;
  for (auto& c : customers) {
    // A numeric stored count wins; otherwise the orders counted above are used, and the map's
    // operator[] gives 0 for a customer without any. This must come before the sort, which can
    // compare orders_count.
    if (!c.contains("orders_count") || !numberOf(c["orders_count"])) c["orders_count"] = ordersPerCustomer[textOf(c, "id")];
    if (matchesSearch(c, words)) rows.push_back(c);
  }
  // A stable sort keeps the store's order between rows that tie on every key, and keeps it
  // entirely when no sort was asked.
  std::stable_sort(rows.begin(), rows.end(), [&](const Json& a, const Json& b) {
    for (const auto& key : sort) {
      int r = compareField(a, b, key.field);
      if (r == 0) continue;
      if (r == 2 || r == -2) return r < 0;  // missing values last
      return key.descending ? r > 0 : r < 0;
    }
    return false;
  });

  const std::size_t total = rows.size();
  // Division rounded up: 31 rows at 15 per page give (31 + 14) / 15 = 3. An empty result still
  // reports one page.
  const std::size_t lastPage = std::max<std::size_t>(1, (total + perPage - 1) / perPage);
  Json data = Json::array();
  // Page 3 at 15 per page starts at index 30. A page past the end starts beyond `total` and gives
  // an empty list with status 200.
  for (std::size_t i = static_cast<std::size_t>(page - 1) * perPage; i < total && data.size() < static_cast<std::size_t>(perPage); ++i)
    data.push_back(customerOut(rows[i]));
  sendJson(res, 200, Json{{"data", data},
                          {"meta", {{"current_page", page}, {"per_page", perPage}, {"total", total}, {"last_page", lastPage}}}});
}

// ---- cash register sessions ---------------------------------------------------------------

Json differenceReasons() {
  // Keys are the codes stored in a session, values the labels shown. closeSession also uses the
  // keys as the list of accepted reasons.
  return Json{{"none", "Aucun écart"},
              {"counting_error", "Erreur de comptage"},
              {"change_error", "Erreur de rendu de monnaie"},
              {"unrecorded_sale", "Vente non enregistrée"},
              {"unrecorded_expense", "Dépense non enregistrée"},
              {"theft_or_loss", "Vol ou perte"},
              {"other", "Autre"}};
}

// The denominations of a currency, in the stored order; the store holds either a list or
// {"data": list}, whose entries are objects with `value` (and usually `id`) or bare values.
Json denominationsOf(Tx& tx, const std::string& currency) {
  Json out = Json::array();
  auto stored = tx.kv("denominations", currency);
  if (!stored) return out;
  // A reference into `stored`, which therefore has to live until the loop is done.
  const Json& list = stored->is_object() && stored->contains("data") ? (*stored)["data"] : *stored;
  if (!list.is_array()) return out;
  for (const auto& e : list) {
    // A bare entry such as 500 is wrapped as {"value": 500}, so the steps below handle one shape.
    Json d = e.is_object() ? e : Json{{"value", e}};
    auto value = numberOf(d.value("value", Json()));
    // Entries without a usable number are dropped, so later code can read "value" as a number
    // without checking.
    if (!value) continue;
    // The made-up id isn't saved; it is rebuilt at each read from the currency and the stored
    // value. Clients send it back as denomination_id, so changing its format breaks the match in
    // countedTotal.
    if (!d.contains("id") || d["id"].is_null()) d["id"] = currency + "-" + textOf(d, "value");
    // Whole values are written as integers, 500.0 as 500, while 0.5 stays a fraction.
    d["value"] = *value == std::floor(*value) ? Json(static_cast<std::int64_t>(*value)) : Json(*value);
    d["currency_code"] = currency;
    out.push_back(d);
  }
  return out;
}

// Validates count details against the currency's denominations; returns their total.
double countedTotal(Tx& tx, const std::string& currency, const Json& details) {
  // An empty list is valid and totals 0, which is why both callers test for emptiness before
  // comparing the total with a declared amount.
  if (!details.is_array()) throw ApiError{422, "Le détail des coupures doit être une liste."};
  const Json known = denominationsOf(tx, currency);
  double total = 0;
  for (const auto& d : details) {
    if (!d.is_object() || !d.contains("denomination_id")) throw ApiError{422, "Chaque coupure doit indiquer denomination_id et quantity."};
    auto qty = numberOf(d.value("quantity", Json()));
    // Refuses 1.5 and -1. Zero is allowed and adds nothing.
    if (!qty || *qty < 0 || *qty != std::floor(*qty))
      throw ApiError{422, "La quantité d'une coupure doit être un entier positif ou nul."};
    const std::string id = textOf(d, "denomination_id");
    auto it = std::find_if(known.begin(), known.end(), [&](const Json& k) { return textOf(k, "id") == id; });
    if (it == known.end()) throw ApiError{422, "Coupure inconnue pour la devise " + currency + " : " + id + "."};
    // Three notes of 10000 and two of 500 give 30000 + 1000 = 31000.
    total += (*it)["value"].get<double>() * *qty;
  }
  return total;
}

// Cash booked to the account from `fromMs` on: the sum of its payments' amounts. Undated
// payments cannot be placed in a session and are left out.
double cashTaken(Tx& tx, const std::string& company, const std::string& accountId, std::int64_t fromMs) {
  double sum = 0;
  // Walks all the company's payments at each call, so listing several open sessions repeats the
  // walk for each one.
  for (const auto& p : tx.list(company, "payments")) {
    if (textOf(p, "treasury_account_id") != accountId) continue;
    auto at = timeMsOf(p.value("created_at", Json()));
    // A payment dated exactly at `fromMs` counts as part of the session.
    if (!at || *at < fromMs) continue;
    sum += amountOf(p, "amount");
  }
  return sum;
}

// Rounds to cents and writes whole amounts as integers: 1500.0 becomes 1500, 12.346 becomes 12.35.
// Below 9e15 a double still holds every integer exactly and the cast can't overflow.
Json money(double v) {
  double r = std::round(v * 100) / 100;
  if (r == std::floor(r) && std::fabs(r) < 9e15) return static_cast<std::int64_t>(r);
  return r;
}

// The stored session as answered; an open one carries its expected balance as of now.
Json sessionOut(Tx& tx, Json s) {
  // opened_at_ms is internal: it is read first, then removed from the answer. `s` is a copy, so
  // the stored session keeps the field, which closing and listing need.
  std::int64_t openedMs = s.value("opened_at_ms", std::int64_t{0});
  s.erase("opened_at_ms");
  // Once a session has left "open", its balance_expected stays as closeSession saved it; later
  // payments don't change it.
  if (s.value("status", "") == "open") {
    double cash = cashTaken(tx, textOf(s, "company_id"), textOf(s, "treasury_account_id"), openedMs);
    s["cash_received"] = money(cash);
    s["balance_expected"] = money(amountOf(s, "balance_start") + cash);
  }
  return s;
}

// Beyond this difference a closing waits for approval: the command line's value unless a test
// set another through the control endpoint.
double approvalThreshold(Tx& tx, const Options& options) {
  if (auto stored = tx.kv("cash", "approval_threshold"))
    if (auto n = numberOf(*stored)) return *n;
  return options.approvalThreshold;
}

// The most specific source wins: the account, then its shop, then the company, then XAF. The
// result is upper case because denominations are looked up under upper-case codes.
std::string currencyFor(Tx& tx, const std::string& company, const Json& account) {
  if (auto c = textOf(account, "currency_code"); !c.empty()) return upperAscii(c);
  if (auto shop = textOf(account, "shop_id"); !shop.empty())
    if (auto s = tx.get(company, "shops", shop); s && !textOf(*s, "currency_code").empty())
      return upperAscii(textOf(*s, "currency_code"));
  if (auto c = tx.get(company, "companies", company); c && !textOf(*c, "currency_code").empty())
    return upperAscii(textOf(*c, "currency_code"));
  return "XAF";
}

// A snapshot saved in the session: a later change to the user's name doesn't alter it. The name is
// null when the store has no such user.
Json userRef(Tx& tx, const Caller& caller) {
  Json ref = {{"id", caller.userId.empty() ? Json() : Json(caller.userId)}, {"email", caller.email}, {"name", nullptr}};
  if (auto u = tx.get(caller.companyId, "users", caller.userId)) ref["name"] = nullable(*u, "name");
  return ref;
}

// Null, which callers also pass for an absent field, gives no notes; an empty string is kept as a
// given one. Other types and longer texts are refused with 422.
std::optional<std::string> optionalNotes(const Json& v, std::size_t max) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) throw ApiError{422, "Les remarques doivent être un texte."};
  if (v.get<std::string>().size() > max)
    throw ApiError{422, "Les remarques ne peuvent dépasser " + std::to_string(max) + " caractères."};
  return v.get<std::string>();
}

// Checks that need only the body come first. Those that depend on stored data run in the same
// transaction as the write, so the test for an already open session and the creation of the new
// one can't be separated.
void openSession(Context& ctx, const httplib::Request& req, httplib::Response& res, const Caller& caller) {
  Json body = parseBody(req);
  const std::string accountId = textOf(body, "treasury_account_id");
  if (accountId.empty()) throw ApiError{422, "Le compte de trésorerie est requis."};
  // An absent balance_start means 0, whereas one that is present but unreadable as a number leaves
  // `start` empty and is refused.
  std::optional<double> start = body.contains("balance_start") ? numberOf(body["balance_start"]) : std::optional<double>(0);
  if (!start || *start < 0) throw ApiError{422, "Le fond de caisse doit être un montant positif ou nul."};
  Json metadata = body.value("metadata", Json::object());
  // An explicit null is treated like an absent field, as it is for the count details below.
  if (metadata.is_null()) metadata = Json::object();
  if (!metadata.is_object()) throw ApiError{422, "Les métadonnées doivent être un objet."};
  // Called only for its checks: the returned value is dropped, and the notes stay inside
  // `metadata`, which is stored whole.
  optionalNotes(metadata.value("notes", Json()), 500);

  Json session = ctx.store.transact([&](Tx& tx) {
    auto account = tx.get(caller.companyId, "treasury_accounts", accountId);
    if (!account) throw ApiError{422, "Compte de trésorerie introuvable pour cette entreprise."};
    // A substring test that ignores case, so a type such as "petty_cash" is accepted as well as
    // "cash".
    if (lowerAscii(textOf(*account, "type")).find("cash") == std::string::npos)
      throw ApiError{422, "Seul un compte espèces peut recevoir une session de caisse."};
    const std::string currency = currencyFor(tx, caller.companyId, *account);
    Json details = body.value("cash_count_details", Json::array());
    if (details.is_null()) details = Json::array();
    double counted = countedTotal(tx, currency, details);
    // The count is optional, but when given it must add up to the declared float: details worth
    // 31000 with a balance_start of 30000 are refused.
    if (!details.empty() && std::fabs(counted - *start) > kCentTolerance)
      throw ApiError{422, "Le fond de caisse ne correspond pas au détail des coupures."};
    // At most one open session per account. Sessions that are closed or waiting for approval don't
    // block a new one.
    for (const auto& s : tx.list(caller.companyId, kSessions))
      if (textOf(s, "treasury_account_id") == accountId && s.value("status", "") == "open")
        throw ApiError{409, "Une session de caisse est déjà ouverte sur ce compte."};

    const std::int64_t now = nowMs();
    const std::string id = "crs_" + randomToken(12);
    // The closing fields are present as null from the start, so clients see the same keys before
    // and after closing. The account's label and type are copied in and don't follow later edits.
    Json s = {{"id", id},
              {"company_id", caller.companyId},
              {"shop_id", nullable(*account, "shop_id")},
              {"treasury_account_id", accountId},
              {"treasury_account",
               {{"id", accountId},
                {"label", account->contains("label") ? (*account)["label"] : account->value("name", Json(""))},
                {"type", nullable(*account, "type")}}},
              {"currency_code", currency},
              {"status", "open"},
              {"opened_at", isoTime(now)},
              {"opened_at_ms", now},
              {"opened_by", userRef(tx, caller)},
              {"balance_start", money(*start)},
              {"balance_expected", money(*start)},
              {"cash_count_details", details},
              {"metadata", metadata},
              {"closed_at", nullptr},
              {"closed_by", nullptr},
              {"balance_counted", nullptr},
              {"difference", nullptr},
              {"difference_reason", nullptr},
              {"notes", nullptr},
              {"requires_approval", false}};
    tx.put(caller.companyId, kSessions, id, s);
    // Stored first, then answered through sessionOut, which strips the internal timestamp from the
    // copy and adds the cash received so far.
    return sessionOut(tx, s);
  });
  sendJson(res, 201, Json{{"message", "Session de caisse ouverte."}, {"session", session}});
}

// Compares the counted cash with what the session should hold, records the gap and either closes
// the session or leaves it waiting for approval. Both outcomes answer 200.
void closeSession(Context& ctx, const httplib::Request& req, httplib::Response& res, const Caller& caller) {
  // The session id captured by the route's pattern in registerAdmin.
  const std::string id = req.matches[1];
  Json body = parseBody(req);
  auto counted = numberOf(body.value("balance_counted", Json()));
  if (!counted || *counted < 0) throw ApiError{422, "Le montant compté doit être un montant positif ou nul."};
  // Stays empty when no reason is sent, and is then stored as "none".
  std::string reason;
  if (body.contains("difference_reason") && !body["difference_reason"].is_null()) {
    reason = textOf(body, "difference_reason");
    if (!differenceReasons().contains(reason)) throw ApiError{422, "Raison d'écart inconnue : " + reason + "."};
  }
  auto notes = optionalNotes(body.value("notes", Json()), 1000);

  Json answer = ctx.store.transact([&](Tx& tx) {
    // The lookup is limited to the caller's company, so another company's session id answers 404
    // just like an unknown one.
    auto stored = tx.get(caller.companyId, kSessions, id);
    if (!stored) throw ApiError{404, "Session de caisse introuvable."};
    Json s = *stored;
    // A session in pending_approval isn't open either, so it can't be closed a second time.
    if (s.value("status", "") != "open") throw ApiError{422, "Cette session de caisse est déjà clôturée."};
    Json details = body.value("cash_count_details", Json::array());
    if (details.is_null()) details = Json::array();
    // Uses the currency saved at opening, even if the account's has changed since.
    double fromDetails = countedTotal(tx, textOf(s, "currency_code"), details);
    if (!details.empty() && std::fabs(fromDetails - *counted) > kCentTolerance)
      throw ApiError{422, "Le montant compté ne correspond pas au détail des coupures."};

    const std::int64_t now = nowMs();
    // A float of 50000 plus 120000 in payments gives 170000 expected. Counting 169500 makes the
    // difference -500: negative means cash is short, positive that there is too much.
    const double expected =
        amountOf(s, "balance_start") + cashTaken(tx, caller.companyId, textOf(s, "treasury_account_id"), s.value("opened_at_ms", std::int64_t{0}));
    const double difference = *counted - expected;
    // The sign doesn't matter and the test is strict: with a threshold of 500, a gap of -500
    // closes at once and one of -501 waits. The unrounded difference is compared.
    const bool approval = std::fabs(difference) > approvalThreshold(tx, ctx.options);
    s["status"] = approval ? "pending_approval" : "closed";
    s["closed_at"] = isoTime(now);
    s["closed_by"] = userRef(tx, caller);
    s["balance_expected"] = money(expected);
    s["balance_counted"] = money(*counted);
    s["difference"] = money(difference);
    s["difference_reason"] = reason.empty() ? "none" : reason;
    // Saved under its own key so that the opening count in cash_count_details survives.
    s["closing_cash_count_details"] = details;
    s["notes"] = notes ? Json(*notes) : Json();
    s["requires_approval"] = approval;
    tx.put(caller.companyId, kSessions, id, s);
    return Json{{"message", approval ? "Clôture enregistrée — écart en attente d'approbation." : "Session de caisse clôturée."},
                {"requires_approval", approval},
                {"session", sessionOut(tx, s)}};
  });
  sendJson(res, 200, answer);
}

void activeSessions(Context& ctx, const httplib::Request& req, httplib::Response& res, const Caller& caller) {
  // An absent parameter reads as an empty string, which switches that filter off.
  const std::string account = req.get_param_value("treasury_account_id");
  const std::string shop = req.get_param_value("shop_id");
  Json data = ctx.store.transact([&](Tx& tx) {
    std::vector<Json> open;
    for (auto& s : tx.list(caller.companyId, kSessions)) {
      if (s.value("status", "") != "open") continue;
      if (!account.empty() && textOf(s, "treasury_account_id") != account) continue;
      // A session without a shop passes whatever shop is asked for; only one tied to a different
      // shop is left out.
      if (!shop.empty() && !textOf(s, "shop_id").empty() && textOf(s, "shop_id") != shop) continue;
      open.push_back(s);
    }
    // Most recent first. This has to happen before sessionOut, which erases the opened_at_ms used
    // for the comparison.
    std::sort(open.begin(), open.end(), [](const Json& a, const Json& b) {
      return a.value("opened_at_ms", std::int64_t{0}) > b.value("opened_at_ms", std::int64_t{0});
    });
    Json out = Json::array();
    for (auto& s : open) out.push_back(sessionOut(tx, s));
    return out;
  });
  sendJson(res, 200, Json{{"data", data}});
}

}  // namespace

// The routes keep a reference to `ctx`, so it must outlive `http`. Admin routes go through
// guarded(); the /__control ones don't, so they check access themselves, answer errors with
// sendMessage and must not throw ApiError, which nothing there would catch.
void registerAdmin(httplib::Server& http, Context& ctx) {
  const std::string base = "/2023-11/admin";

  http.Get(base + "/customers", guarded(ctx, [&ctx](auto& req, auto& res, auto& c) { listCustomers(ctx, req, res, c); }));

  http.Get(base + "/cash-register-sessions/active",
           guarded(ctx, [&ctx](auto& req, auto& res, auto& c) { activeSessions(ctx, req, res, c); }));

  // Fixed data that needs no store access, yet the caller must still be authorised.
  http.Get(base + "/cash-register-sessions/enums", guarded(ctx, [](auto&, auto& res, auto&) {
             sendJson(res, 200,
                      Json{{"difference_reasons", differenceReasons()},
                           {"statuses", {{"open", "Ouverte"}, {"closed", "Clôturée"}, {"pending_approval", "En attente d'approbation"}}}});
           }));

  http.Get(base + "/cash-denominations", guarded(ctx, [&ctx](auto& req, auto& res, auto&) {
             // Upper-cased to match the key written by /__control/denominations, so "xaf" and
             // "XAF" give the same list.
             const std::string currency = upperAscii(req.get_param_value("currency_code"));
             if (currency.empty()) throw ApiError{422, "Le paramètre currency_code est requis."};
             Json data = ctx.store.transact([&](Tx& tx) { return denominationsOf(tx, currency); });
             sendJson(res, 200, Json{{"data", data}});
           }));

  http.Post(base + "/cash-register-sessions",
            guarded(ctx, [&ctx](auto& req, auto& res, auto& c) { openSession(ctx, req, res, c); }));

  // The group stops at a slash, so the id is a single path segment; closeSession reads it as
  // matches[1].
  http.Post(base + R"(/cash-register-sessions/([^/]+)/close)",
            guarded(ctx, [&ctx](auto& req, auto& res, auto& c) { closeSession(ctx, req, res, c); }));

  // For tests: an embedded (or access) token for any user id, without a seeded account.
  // {"user_id", "company_id", "email"?, "kind"? = "embed", "ttl"? seconds}
  http.Post("/__control/admin-token", [&ctx](const httplib::Request& req, httplib::Response& res) {
    if (!controlAllowed(req, res, ctx)) return;
    auto body = Json::parse(req.body, nullptr, false);
    // is_object must come first, because indexing another type by name throws. On an object,
    // indexing a missing key inserts null, which fails is_string and leads to the 400.
    if (!body.is_object() || !body["user_id"].is_string() || !body["company_id"].is_string())
      return sendMessage(res, 400, "user_id and company_id are required");
    const std::string kind = body.value("kind", "embed");
    if (kind != "embed" && kind != "access") return sendMessage(res, 400, "kind must be embed or access");
    // An explicit ttl wins; otherwise each kind has its own configured lifetime.
    const int ttl = body.value("ttl", kind == "embed" ? ctx.options.embedTokenTtl : ctx.options.accessTokenTtl);
    Json record = ctx.store.transact([&](Tx& tx) {
      return issueToken(tx, kind, body["user_id"].get<std::string>(), body["company_id"].get<std::string>(),
                        body.value("email", ""), ttl);
    });
    sendJson(res, 200, Json{{"access_token", record["token"]}, {"company_id", record["company_id"]}, {"expires_at", record["expires_at"]}});
  });

  // For tests: {"currency_code", "data": [{"id", "value"}, …]} replaces a currency's denominations.
  http.Post("/__control/denominations", [&ctx](const httplib::Request& req, httplib::Response& res) {
    if (!controlAllowed(req, res, ctx)) return;
    auto body = Json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body["currency_code"].is_string() || !body["data"].is_array())
      return sendMessage(res, 400, "currency_code and data are required");
    // The list is stored as received. denominationsOf sorts out its entries at reading time,
    // skipping those without a numeric value.
    ctx.store.transact([&](Tx& tx) { tx.setKv("denominations", upperAscii(body["currency_code"].get<std::string>()), body["data"]); });
    sendJson(res, 200, Json{{"ok", true}});
  });

  // For tests: {"approval_threshold": number} replaces the command line's until the next reset.
  http.Post("/__control/cash", [&ctx](const httplib::Request& req, httplib::Response& res) {
    if (!controlAllowed(req, res, ctx)) return;
    auto body = Json::parse(req.body, nullptr, false);
    // The tests run in order: the type, the presence of the key, then the number. A threshold of 0
    // is accepted and makes any difference at closing wait for approval.
    if (!body.is_object() || !body.contains("approval_threshold") || !numberOf(body["approval_threshold"]) ||
        *numberOf(body["approval_threshold"]) < 0)
      return sendMessage(res, 400, "approval_threshold (a number, 0 or more) is required");
    ctx.store.transact([&](Tx& tx) { tx.setKv("cash", "approval_threshold", *numberOf(body["approval_threshold"])); });
    sendJson(res, 200, Json{{"approval_threshold", *numberOf(body["approval_threshold"])}});
  });

  // For tests: the admin requests received since the last reset, as {"method", "path"}.
  http.Get("/__control/admin-requests", [&ctx](const httplib::Request& req, httplib::Response& res) {
    if (!controlAllowed(req, res, ctx)) return;
    // This route isn't wrapped in guarded(), so reading the log adds no entry to it. Before any
    // request was logged, the answer is an empty list.
    Json log = ctx.store.transact([&](Tx& tx) { return tx.kv("admin", "requests").value_or(Json::array()); });
    sendJson(res, 200, Json{{"data", log}});
  });
}

}  // namespace vorena::sim
