// The seeded demo and the generated company: what the app's entity handlers will find in the
// feed, read back from the real simulator; determinism and the generator's sizes.
#include <chrono>
#include <map>
#include <regex>
#include <set>

#include "sim/context.hpp"
#include "sim_fixture.hpp"

using namespace vorena::simtest;

namespace {

// These ids serve as query values, as the X-Company header and as the expected company_id of the
// records. kBench has records to read once the simulator is started with --generate, or after a
// direct call to generateCompany.
constexpr const char* kAkwa = "cmp_akwa";
constexpr const char* kCentre = "cmp_centre";
constexpr const char* kBench = "cmp_bench";

// Reads the simulator's own listing, without a token or paging, so tests can compare the feed
// against it. A failed request gives an empty array instead of an error. A loop over it then runs
// zero times, and it is the size and count checks that fail.
Json records(const SimProcess& sim, const std::string& company, const std::string& entity) {
  auto r = sim.client().Get("/__control/records?company_id=" + company + "&entity=" + entity);
  if (!r || r->status != 200) return Json::array();
  return body(r)["data"];
}

// Returns the first match, or a null Json when the address is absent. Callers assert is_object()
// before they read permissions from the result.
Json byEmail(const Json& users, const std::string& email) {
  for (const auto& u : users)
    if (u["email"] == email) return u;
  return Json();
}

// Duplicates collapse in the set, so its size counts distinct ids. An id that is not a string
// throws and fails the test.
std::set<std::string> ids(const Json& list) {
  std::set<std::string> out;
  for (const auto& r : list) out.insert(r["id"].get<std::string>());
  return out;
}

// The point of sale's permission rule: "*" everything, "resource.*" every action of a resource.
bool permitted(const Json& permissions, const std::string& key) {
  // A user without a permissions array counts as allowed to do everything. A test that wants to
  // prove a refusal must first assert that the array is there, as the manager and cashier test
  // does.
  if (!permissions.is_array()) return true;
  const auto dot = key.find('.');
  for (const auto& p : permissions) {
    const std::string entry = p.get<std::string>();
    if (entry == "*") return true;
    const auto d = entry.find('.');
    // An entry without a dot, other than "*", grants nothing: a bare resource name is not a
    // wildcard.
    if (d == std::string::npos) continue;
    // Both sides are split at their first dot. For the key "cash_registers.open", the entry
    // "cash_registers.*" has its dot at 14, the resource parts match and "*" covers the action;
    // "cash_registers.view" matches the resource but not the action, so the search goes on.
    if (entry.substr(0, d) == key.substr(0, dot) && (entry.substr(d + 1) == "*" || entry.substr(d + 1) == key.substr(dot + 1)))
      return true;
  }
  return false;
}

// Milliseconds since the Unix epoch, the unit in which the discount dates are compared. It needs
// the system clock, as a steady clock has no fixed relation to calendar time.
long long nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Throws when no token comes back, so the test stops here with the address in the message instead
// of failing later on an unauthorised pull.
std::string tokenFor(const SimProcess& sim, const std::string& email) {
  auto r = sim.client().Post("/__control/token", Json{{"email", email}}.dump(), "application/json");
  if (!r || r->status != 200) throw std::runtime_error("no token for " + email);
  return body(r)["access_token"].get<std::string>();
}

// Fetches one page of the change feed. The token says who asks and the X-Company header says for
// which company. An empty cursor leaves the parameter out, which asks for the first page; later
// pages pass the next_cursor of the page before.
Json pull(const SimProcess& sim, const std::string& token, const std::string& company, const std::string& entity,
          const std::string& cursor, const std::string& limit) {
  std::string path = "/oauth/connect/sync/changes?entities=" + entity + "&limit=" + limit;
  if (!cursor.empty()) path += "&cursor=" + cursor;
  return body(sim.client().Get(path, {{"Authorization", "Bearer " + token}, {"X-Company", company}}));
}

// Holds the database files of one test and deletes them at scope exit. Declare it before the
// stores that use it: locals are destroyed in reverse order, so the stores are gone before their
// files are removed.
class TempDir {
 public:
  // The random suffix keeps test processes that run at the same time out of each other's
  // directories.
  TempDir() : path_(std::filesystem::temp_directory_path() / ("vorena-seed-" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::filesystem::path file(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// These names work as feed entities, as control queries and as store keys. The determinism test
// also compares the array's length with the number of entities found in the store, so an entity
// added here must be seeded by the demo too.
const char* kEntities[] = {"companies", "users", "shops", "treasury_accounts", "taxes", "discounts",
                           "collections", "products", "customers", "orders"};

}  // namespace

// ---- the demo ----------------------------------------------------------------------------------

TEST(SeedDemo, BothCompaniesHaveEveryEntityOfTheFeed) {
  SimProcess sim;
  // The minimums are lower bounds, so the demo can grow without edits here. The second company has
  // no row for discounts or collections, which leaves their number open.
  const struct {
    const char* company;
    const char* entity;
    std::size_t atLeast;
  } cases[] = {
      {kAkwa, "companies", 1},   {kAkwa, "users", 2},        {kAkwa, "shops", 2},    {kAkwa, "treasury_accounts", 4},
      {kAkwa, "taxes", 3},       {kAkwa, "discounts", 5},    {kAkwa, "collections", 10}, {kAkwa, "products", 80},
      {kAkwa, "customers", 20},  {kAkwa, "orders", 10},      {kCentre, "companies", 1}, {kCentre, "users", 1},
      {kCentre, "shops", 1},     {kCentre, "treasury_accounts", 1}, {kCentre, "taxes", 1}, {kCentre, "products", 5},
      {kCentre, "customers", 2}, {kCentre, "orders", 1},
  };
  for (const auto& c : cases) {
    const Json list = records(sim, c.company, c.entity);
    EXPECT_GE(list.size(), c.atLeast) << c.company << " " << c.entity;
    for (const auto& r : list) {
      ASSERT_TRUE(r["id"].is_string()) << r.dump();
      // A company record is identified by its own id; the other entities point to their company
      // through company_id.
      if (std::string(c.entity) == "companies")
        EXPECT_EQ(r["id"], c.company);
      else
        EXPECT_EQ(r["company_id"], c.company) << c.entity << " " << r["id"];
    }
  }
  // Identifiers never collide across the two companies: a company switch must not mix rows.
  for (const char* entity : kEntities) {
    if (std::string(entity) == "companies") continue;
    // One direction is enough: if no id of the second set is in the first, the two sets share
    // none.
    auto a = ids(records(sim, kAkwa, entity)), b = ids(records(sim, kCentre, entity));
    for (const auto& id : b) EXPECT_FALSE(a.count(id)) << entity << " " << id;
  }
}

TEST(SeedDemo, CompaniesCarryCurrencyOrderFlagsAndCashControl) {
  SimProcess sim;
  const Json akwa = records(sim, kAkwa, "companies")[0];
  EXPECT_EQ(akwa["name"], "Boutique Akwa");
  EXPECT_EQ(akwa["handle"], "boutique-akwa");
  EXPECT_EQ(akwa["currency_code"], "XAF");
  EXPECT_EQ(akwa["currency_name"], "FCFA");
  ASSERT_TRUE(akwa["variables"]["order"].is_object());
  for (const char* flag : {"allow_negative_stocks", "show_qrcode_on_invoice", "allow_automaticaly_assign_professional",
                           "allow_service_hours_overflow"})
    EXPECT_TRUE(akwa["variables"]["order"][flag].is_boolean()) << flag;
  EXPECT_EQ(akwa["variables"]["order"]["allow_negative_stocks"], false);
  // The setting is stored in two forms that must agree: a flat key whose name contains the dot,
  // and a nested object. The first lookup is one literal key, not a path.
  EXPECT_EQ(akwa["settings"]["cash_control.enabled"], true);
  EXPECT_EQ(akwa["settings"]["cash_control"]["enabled"], true);

  const Json centre = records(sim, kCentre, "companies")[0];
  EXPECT_EQ(centre["name"], "Épicerie du Centre");
  EXPECT_EQ(centre["currency_code"], "XAF");
  EXPECT_EQ(centre["settings"]["cash_control.enabled"], false);
  EXPECT_EQ(centre["variables"]["order"]["allow_negative_stocks"], true);
}

TEST(SeedDemo, TheManagerMayDoEverythingAndTheCashierLess) {
  SimProcess sim;
  const Json users = records(sim, kAkwa, "users");
  const Json manager = byEmail(users, "gerant@akwa.demo");
  const Json cashier = byEmail(users, "caisse@akwa.demo");
  ASSERT_TRUE(manager.is_object());
  ASSERT_TRUE(cashier.is_object());
  for (const Json* u : {&manager, &cashier}) {
    // get<std::string>() throws on null, so these fields must be present as strings as well as
    // non-empty.
    for (const char* field : {"name", "email", "phone", "first_name", "last_name"})
      EXPECT_FALSE((*u)[field].get<std::string>().empty()) << field;
    ASSERT_TRUE((*u)["permissions"].is_array());
  }
  // The bool is what the cashier should get. The manager must pass all the keys, so a false row
  // shows a right that separates the two roles.
  const struct {
    const char* key;
    bool cashier;
  } keys[] = {{"customers.create", false},   {"cash_registers.close", false}, {"cash_registers.view", true},
              {"cash_registers.open", true}, {"orders.create", true},         {"customers.view", true}};
  for (const auto& k : keys) {
    EXPECT_TRUE(permitted(manager["permissions"], k.key)) << k.key;
    EXPECT_EQ(permitted(cashier["permissions"], k.key), k.cashier) << k.key;
  }
  const Json centreManager = byEmail(records(sim, kCentre, "users"), "gerant@centre.demo");
  ASSERT_TRUE(centreManager.is_object());
  EXPECT_TRUE(permitted(centreManager["permissions"], "customers.create"));
}

TEST(SeedDemo, TheCatalogueHasStockStatesMenusServicesAndShopScoping) {
  SimProcess sim;
  const Json products = records(sim, kAkwa, "products");
  const auto shops = ids(records(sim, kAkwa, "shops"));
  const auto collections = ids(records(sim, kAkwa, "collections"));
  const auto users = ids(records(sim, kAkwa, "users"));
  // The counters below name the two shops one by one, so the shop count is exact here and not a
  // minimum.
  ASSERT_EQ(shops.size(), 2u);

  // The loop checks each product and variant and tallies the kinds it meets; the minimums after
  // the loop then prove that the catalogue contains them. One product can raise several counters.
  int low = 0, out = 0, untracked = 0, withoutVariants = 0, inactive = 0, onlyAkwa = 0, onlyBonapriso = 0;
  int menus = 0, booked = 0, unassigned = 0, barcodes = 0;
  std::set<std::string> seenBarcodes;
  for (const auto& p : products) {
    const std::string id = p["id"];
    ASSERT_TRUE(p["variants"].is_array()) << id;
    ASSERT_FALSE(p["shop_ids"].empty()) << id;
    // shop_id repeats the first entry of shop_ids. The assertion above makes index 0 valid.
    EXPECT_EQ(p["shop_id"], p["shop_ids"][0]) << id;
    for (const auto& s : p["shop_ids"]) EXPECT_TRUE(shops.count(s.get<std::string>())) << id;
    for (const auto& c : p["collection_ids"]) EXPECT_TRUE(collections.count(c.get<std::string>())) << id;
    EXPECT_EQ(p["currency"], "XAF");
    EXPECT_TRUE(p["price"].is_number()) << id;
    // The whole array is compared, so a product sold in both shops counts for neither counter.
    if (p["shop_ids"] == Json::array({"shop_akwa"})) ++onlyAkwa;
    if (p["shop_ids"] == Json::array({"shop_bonapriso"})) ++onlyBonapriso;
    if (p["variants"].empty()) ++withoutVariants;
    if (!p["is_active"].get<bool>()) ++inactive;
    if (p.contains("menus") && !p["menus"].empty()) {
      ++menus;
      EXPECT_EQ(p["type"], "menu");
      bool required = false, multiple = false;
      for (const auto& g : p["menus"]) {
        EXPECT_TRUE(g["id"].is_string() && g["name"].is_string()) << id;
        ASSERT_FALSE(g["options"].empty()) << id;
        for (const auto& o : g["options"])
          EXPECT_TRUE(o["id"].is_string() && o["name"].is_string() && o["price_adjustment"].is_number()) << id;
        // The flags gather over all the groups of the product: one required group is enough for
        // the check below, and optional groups may stand beside it.
        required |= g["required"].get<bool>();
        multiple |= g["max_choices"].get<int>() > 1;
      }
      EXPECT_TRUE(required) << id;
      // Just this one menu must offer a group with more than one choice. For any other id the
      // second operand is true and the check passes.
      EXPECT_TRUE(multiple || id != "prd_menu-ndole") << id;
    }
    for (const auto& v : p["variants"]) {
      EXPECT_EQ(v["product_id"], p["id"]);
      EXPECT_TRUE(v["price"].is_number());
      if (v["barcode"].is_string()) {
        ++barcodes;
        // Barcodes may be absent, but a present one must be unique across the products and
        // variants of this company: insert().second is false on a repeat. A scan could otherwise
        // match two variants.
        EXPECT_TRUE(seenBarcodes.insert(v["barcode"].get<std::string>()).second) << v["barcode"];
      }
      if (!v["follow_stock"].get<bool>()) {
        // Untracked stock must be null and not 0, since a 0 is what marks a tracked variant as
        // sold out.
        EXPECT_TRUE(v["stock_quantity"].is_null()) << v["id"];
        ++untracked;
      } else {
        const double q = v["stock_quantity"].get<double>();
        EXPECT_GE(q, 0) << v["id"];
        // The comparisons add 0 or 1. A quantity of 5 counts as low, 6 as neither, and 0 as out
        // but not low, so the two counters never overlap.
        low += q > 0 && q <= 5;
        out += q == 0;
      }
      if (v["service"].is_object()) {
        EXPECT_EQ(p["type"], "services") << id;
        const Json& pros = v["service"]["professionals"];
        // A service without professionals is a valid case of its own. Where some are named, they
        // must be users of the same company.
        if (pros.empty()) ++unassigned;
        else ++booked;
        for (const auto& pro : pros) EXPECT_TRUE(users.count(pro["id"].get<std::string>())) << pro.dump();
      }
    }
  }
  EXPECT_GE(products.size(), 80u);
  EXPECT_GE(low, 5);
  EXPECT_GE(out, 5);
  EXPECT_GE(untracked, 5);
  EXPECT_GE(withoutVariants, 1);
  EXPECT_GE(inactive, 1);
  EXPECT_GE(onlyAkwa, 1);
  EXPECT_GE(onlyBonapriso, 1);
  EXPECT_GE(menus, 1);
  EXPECT_GE(booked, 2);
  EXPECT_GE(unassigned, 1);
  EXPECT_GT(barcodes, 80);

  int children = 0;
  const Json cols = records(sim, kAkwa, "collections");
  for (const auto& c : cols)
    if (c["parent_collection_id"].is_string()) {
      ++children;
      // A parent must exist among the same company's collections, or the child would hang from
      // nothing in the tree.
      EXPECT_TRUE(collections.count(c["parent_collection_id"].get<std::string>())) << c["id"];
    }
  EXPECT_GE(children, 5);
}

TEST(SeedDemo, ImagesUseTheServedNamesInEveryFormAndSomeAreMissing) {
  SimProcess sim;
  // Group 2 holds the number of a thumbnail and group 3 that of a full image. One of them is
  // unmatched in any given url, so the code below must ask which one took part.
  const std::regex served(R"(/media/products/(thumb-(\d+)\.png|full-(\d+)\.(jpg|webp)))");
  std::map<std::string, int> forms;
  int missing = 0, images = 0;
  auto check = [&](const std::string& url) {
    std::smatch m;
    // In a lambda, ASSERT_TRUE leaves the lambda and not the test. A bad url is reported, skips
    // the number check and the counters, and the remaining images are still visited.
    ASSERT_TRUE(std::regex_match(url, m, served)) << url;
    // For "thumb-12.png" group 2 gives 12; for "full-7.webp" group 2 is unmatched and group 3
    // gives 7.
    const int n = std::stoi(m[2].matched ? m[2].str() : m[3].str());
    // Numbers 1 to 40 are accepted, plus 404, which is counted as a missing image.
    EXPECT_TRUE((n >= 1 && n <= 40) || n == 404) << url;
    missing += n == 404;
    ++images;
  };
  // Puts an item under one form. A non-empty medias list wins over preview_image, and just its
  // first entry is read. An item with both thumb and url adds one to forms but two to images.
  auto visit = [&](const Json& item) {
    if (item.contains("medias") && !item["medias"].empty()) {
      const Json& m = item["medias"][0];
      forms[m.contains("thumb") ? "thumb+url" : "url"]++;
      for (const char* key : {"thumb", "url"})
        if (m.contains(key)) check(m[key].get<std::string>());
    } else if (item.contains("preview_image")) {
      forms["text"]++;
      check(item["preview_image"].get<std::string>());
    } else {
      forms["none"]++;
    }
  };
  for (const auto& p : records(sim, kAkwa, "products")) {
    visit(p);
    // A variant without a medias key is not visited, so it does not raise the "none" count.
    for (const auto& v : p["variants"])
      if (v.contains("medias")) visit(v);
  }
  EXPECT_GE(forms["thumb+url"], 20);
  EXPECT_GE(forms["url"], 3);
  EXPECT_GE(forms["text"], 3);
  EXPECT_GE(forms["none"], 3);
  EXPECT_GE(missing, 2);
  EXPECT_GT(images, 60);
}

TEST(SeedDemo, DiscountsTaxesAndAccountsCoverWhatTheTillFilters) {
  SimProcess sim;
  const long long now = nowMs();
  std::set<std::string> discountCases;
  for (const auto& d : records(sim, kAkwa, "discounts")) {
    ASSERT_TRUE(d["public_status"].is_string()) << d["id"];  // the local column is NOT NULL
    ASSERT_TRUE(d["shop_ids"].is_array()) << d["id"];
    const std::string type = d["discount_type"];
    // Live means active, published and inside the date window. A null date leaves that side open,
    // and both ends are inclusive: a discount whose end_date equals now is still live.
    const bool live = d["active"].get<bool>() && d["public_status"] == "published" &&
                      (d["start_date"].is_null() || d["start_date"].get<long long>() <= now) &&
                      (d["end_date"].is_null() || d["end_date"].get<long long>() >= now);
    // The percent case also requires an empty shop_ids list, while the fixed case accepts any
    // shops. A live fixed discount for the second shop therefore adds both "fixed" and "second
    // shop".
    if (live && type.find("percent") != std::string::npos && d["shop_ids"].empty()) discountCases.insert("percent");
    if (live && type.find("percent") == std::string::npos) discountCases.insert("fixed");
    if (d["end_date"].is_number() && d["end_date"].get<long long>() < now) discountCases.insert("expired");
    if (d["public_status"] != "published") discountCases.insert("unpublished");
    if (!d["active"].get<bool>()) discountCases.insert("inactive");
    if (live && d["shop_ids"] == Json::array({"shop_bonapriso"})) discountCases.insert("second shop");
  }
  // The loop can insert no other names than these six, so equality means that each case was found
  // at least once.
  EXPECT_EQ(discountCases, (std::set<std::string>{"percent", "fixed", "expired", "unpublished", "inactive", "second shop"}));

  std::set<std::string> taxCases;
  for (const auto& t : records(sim, kAkwa, "taxes")) {
    if (t["is_withholding"].get<bool>() && t["rate"].is_number()) taxCases.insert("withholding");
    if (t["fixed_amount"].is_number()) taxCases.insert("fixed");
    // Comparing a double with == is exact here, because 19.25 is 19 + 1/4 and has an exact binary
    // form.
    if (t["rate"] == 19.25 && t["is_active"].get<bool>()) taxCases.insert("vat");
    if (!t["is_active"].get<bool>()) taxCases.insert("inactive");
  }
  EXPECT_EQ(taxCases, (std::set<std::string>{"withholding", "fixed", "vat", "inactive"}));

  std::set<std::string> types;
  bool companyWide = false;
  for (const auto& a : records(sim, kAkwa, "treasury_accounts")) {
    types.insert(a["type"].get<std::string>());
    companyWide |= a["shop_id"].is_null();
    // name is used when the label key is absent. A label that is present but null does not fall
    // back, and fails the check.
    EXPECT_TRUE(a.value("label", a.value("name", Json())).is_string()) << a["id"];
  }
  // These names come straight from the data, so unlike the discount and tax sets this equality
  // also fails on an additional type.
  EXPECT_EQ(types, (std::set<std::string>{"cash", "mobile_money", "card", "bank"}));
  EXPECT_TRUE(companyWide);
}

TEST(SeedDemo, PastOrdersAddUpAndNameTheirCustomers) {
  SimProcess sim;
  // Lookup tables by id. Reading a map with [] would insert a null entry for an unknown id, so the
  // loop asserts count() before it indexes.
  std::map<std::string, Json> products, customers;
  for (const auto& p : records(sim, kAkwa, "products")) products[p["id"].get<std::string>()] = p;
  for (const auto& c : records(sim, kAkwa, "customers")) customers[c["id"].get<std::string>()] = c;
  std::set<std::string> billing, sources;
  int guests = 0, anonymous = 0;
  for (const auto& o : records(sim, kAkwa, "orders")) {
    const std::string id = o["id"];
    ASSERT_FALSE(o["products"].empty()) << id;
    double subtotal = 0;
    for (const auto& l : o["products"]) {
      ASSERT_TRUE(products.count(l["product_id"].get<std::string>())) << id;
      bool variantFound = false;
      // The variant is searched within the line's own product, so a valid variant of another
      // product does not pass.
      for (const auto& v : products[l["product_id"].get<std::string>()]["variants"]) variantFound |= v["id"] == l["variant_id"];
      EXPECT_TRUE(variantFound) << id;
      subtotal += l["price"].get<double>() * l["quantity"].get<double>();
    }
    EXPECT_DOUBLE_EQ(o["subtotal"].get<double>(), subtotal) << id;
    // Tax is added on top of the discounted subtotal. With a subtotal of 5000, a discount of 500
    // and tax of 100, amount must be 4600.
    EXPECT_DOUBLE_EQ(o["amount"].get<double>(),
                     subtotal - o["discount_total"].get<double>() + o["tax_total"].get<double>()) << id;
    EXPECT_TRUE(o["reference"].is_string()) << id;
    // Three kinds of buyer: with an id, the stored name must equal the customer's; with a name but
    // no id, a guest; with neither, anonymous.
    if (o["customer_id"].is_string()) {
      ASSERT_TRUE(customers.count(o["customer_id"].get<std::string>())) << id;
      EXPECT_EQ(o["customer_name"], customers[o["customer_id"].get<std::string>()]["name"]) << id;
    } else if (o["customer_name"].is_string()) {
      ++guests;
    } else {
      ++anonymous;
    }
    if (o["billing_status"].is_string()) billing.insert(o["billing_status"].get<std::string>());
    sources.insert(o["source"].get<std::string>());
  }
  EXPECT_GE(guests, 1);
  EXPECT_GE(anonymous, 1);
  for (const char* status : {"paid", "partially_paid", "unpaid"}) EXPECT_TRUE(billing.count(status)) << status;
  EXPECT_TRUE(sources.count("website"));
  EXPECT_GE(sources.size(), 3u);
}

TEST(SeedDemo, SeedingIsDeterministicAndStoresTheXafDenominations) {
  TempDir dir;
  vorena::sim::Options options;
  std::vector<std::map<std::string, std::vector<vorena::sim::Json>>> seeded;
  // Two fresh stores are seeded with the same options, and their records are gathered per entity
  // for comparison at the end.
  for (const char* name : {"a.db", "b.db"}) {
    vorena::sim::Store store(dir.file(name), true);
    vorena::sim::seedDemo(store, options);
    std::map<std::string, std::vector<vorena::sim::Json>> all;
    store.transact([&](vorena::sim::Tx& tx) {
      for (const char* entity : kEntities)
        for (auto& r : tx.listAll(entity)) all[entity].push_back(r.data);
    });
    seeded.push_back(std::move(all));

    // The denominations live in a key-value entry and not among the listed entities, so they are
    // checked separately, on the first store.
    if (seeded.size() == 1) {
      auto denominations = store.transact([](vorena::sim::Tx& tx) { return tx.kv("denominations", "XAF"); });
      ASSERT_TRUE(denominations);
      std::vector<int> coins, notes;
      std::set<std::string> denominationIds;
      for (const auto& d : *denominations) {
        (d["type"] == "coin" ? coins : notes).push_back(d["value"].get<int>());
        // The value 500 exists both as a coin and as a note, so a value cannot identify a
        // denomination; the ids must be distinct across both types.
        EXPECT_TRUE(denominationIds.insert(d["id"].get<std::string>()).second);
      }
      // Vectors compare in order, so the stored sequence must be ascending within each type as
      // well as complete.
      EXPECT_EQ(coins, (std::vector<int>{5, 10, 25, 50, 100, 500}));
      EXPECT_EQ(notes, (std::vector<int>{500, 1000, 2000, 5000, 10000}));
    }
  }
  // An entity gets a key in the map when its first record is added. Equal sizes therefore prove
  // that none of the entities was left empty, which comparing two equally empty results would not
  // show.
  ASSERT_EQ(seeded[0].size(), std::size(kEntities));
  EXPECT_EQ(seeded[0], seeded[1]);
}

TEST(SeedDemo, EachCompanysFeedHoldsOnlyItsOwnRecords) {
  SimProcess sim;
  const std::string token = tokenFor(sim, "gerant@centre.demo");
  for (const char* entity : kEntities) {
    Json page = pull(sim, token, kCentre, entity, "", "1000");
    // An entity absent from the reply reads as null with size 0, which agrees with a company that
    // has no such records.
    const Json& changes = page["changes"][entity];
    // The page is requested with a limit of 1000 and no second page is pulled, so this company's
    // records of an entity must fit in one page for the counts to match.
    EXPECT_EQ(changes.size(), records(sim, kCentre, entity).size()) << entity;
    for (const auto& c : changes)
      EXPECT_EQ(std::string(entity) == "companies" ? c["snapshot"]["id"] : c["snapshot"]["company_id"], kCentre)
          << entity;
  }
}

// ---- the generated company ---------------------------------------------------------------------

TEST(SeedGenerate, BuildsTheRequestedSizesAndServesThemPageByPage) {
  SimProcess sim({"--generate", "products=2000,variants=5000,customers=40,orders=25"});
  const Json products = records(sim, kBench, "products");
  ASSERT_EQ(products.size(), 2000u);
  std::size_t variants = 0;
  // Variant ids are kept per product, so the order check below can tell whether a line pairs a
  // product with one of its own variants.
  std::map<std::string, std::set<std::string>> variantIds;
  for (const auto& p : products) {
    ASSERT_FALSE(p["variants"].empty()) << p["id"];
    variants += p["variants"].size();
    for (const auto& v : p["variants"]) variantIds[p["id"].get<std::string>()].insert(v["id"].get<std::string>());
  }
  EXPECT_EQ(variants, 5000u);
  EXPECT_EQ(records(sim, kBench, "customers").size(), 40u);
  const Json orders = records(sim, kBench, "orders");
  ASSERT_EQ(orders.size(), 25u);
  for (const auto& o : orders)
    for (const auto& l : o["products"])
      EXPECT_TRUE(variantIds[l["product_id"].get<std::string>()].count(l["variant_id"].get<std::string>())) << o["id"];
  EXPECT_GE(records(sim, kAkwa, "products").size(), 80u);  // the demo is still there

  const Json manager = byEmail(records(sim, kBench, "users"), "gerant@bench.demo");
  ASSERT_TRUE(manager.is_object());
  EXPECT_EQ(manager["permissions"], Json::array({"*"}));

  // A limit above the maximum gets pages of 1000.
  const std::string token = tokenFor(sim, "gerant@bench.demo");
  std::set<std::string> pulled;
  std::string cursor;
  int pages = 0;
  // The cap of 10 pages ends the loop if has_more never turns false. The count rises after each
  // pull, so it equals the number of pages fetched.
  for (bool more = true; more && pages < 10; ++pages) {
    Json page = pull(sim, token, kBench, "products", cursor, "5000");
    const Json& list = page["changes"]["products"];
    EXPECT_LE(list.size(), 1000u);
    // The set ignores repeats, so a product served twice cannot make up for one that was skipped:
    // 2000 distinct ids must arrive.
    for (const auto& c : list) pulled.insert(c["entity_id"].get<std::string>());
    cursor = page["next_cursor"].get<std::string>();
    more = page["has_more"].get<bool>();
  }
  EXPECT_EQ(pulled.size(), 2000u);
  // 2000 products at 1000 a page make two pages. The second, although full, must already report
  // has_more as false; an empty third page would fail here.
  EXPECT_EQ(pages, 2);
}

TEST(SeedGenerate, MalformedSizesAreRefusedAndTheResultIsDeterministic) {
  TempDir dir;
  vorena::sim::Store bad(dir.file("bad.db"), true);
  // In turn: no value, not a number, a negative number, an unknown name, empty items after a
  // comma, and trailing characters after the digits.
  for (const char* sizes : {"products", "products=abc", "products=-1", "couleurs=3", "products=1,,", "products=2x"})
    EXPECT_THROW(vorena::sim::generateCompany(bad, sizes), std::invalid_argument) << sizes;

  std::vector<std::vector<vorena::sim::Json>> runs;
  for (const char* name : {"a.db", "b.db"}) {
    vorena::sim::Store store(dir.file(name), true);
    vorena::sim::generateCompany(store, "products=3,variants=7,customers=2,orders=4");
    vorena::sim::generateCompany(store, "products=3,variants=7,customers=2,orders=4");  // kept, not doubled
    // The records are copied out inside the transaction and returned through it. They keep the
    // store's listing order, so the comparison of the two runs covers order as well as content.
    runs.push_back(store.transact([](vorena::sim::Tx& tx) {
      std::vector<vorena::sim::Json> all;
      for (const char* entity : kEntities)
        for (auto& r : tx.list("cmp_bench", entity)) all.push_back(r);
      return all;
    }));
  }
  EXPECT_EQ(runs[0], runs[1]);
  std::vector<std::size_t> perProduct;
  // The presence of a variants key picks the products out of the mixed list. Finding three of them
  // also shows that the second generateCompany call added none.
  for (const auto& r : runs[0])
    if (r.contains("variants")) perProduct.push_back(r["variants"].size());
  // Seven variants over three products give 2 each with 1 left over, and the first product takes
  // it: 3, 2, 2.
  EXPECT_EQ(perProduct, (std::vector<std::size_t>{3, 2, 2}));
}
