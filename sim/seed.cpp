// The demo data: "Boutique Akwa", a general store of Douala with two shops, paying in XAF,
// and "Épicerie du Centre" in Yaoundé for the company switch; plus the generator of a large
// company for benchmarks. Everything is fixed (no clock, a seeded generator), so two seeds
// give the same records.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <stdexcept>

#include "sim/context.hpp"

namespace vorena::sim {
namespace {

// Fills the store with two fixed demo companies and, on request, a generated one of chosen size.
// Compact definition tables are turned into full JSON records by small builder functions, and put
// files each record under the id it contains. Records refer to each other by ids built from slugs,
// so a slug must be spelled the same wherever it is used. Within a company, products and customers
// are built before orders, which look them up for prices and names. The generated company skips
// the tables and draws its values from a seeded generator, so the order of the draws is part of
// the result.
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kDay = 86'400'000;
// 2025-01-01 09:00 UTC: when the demo catalogue was set up.
constexpr std::int64_t kSetUpAt = 1'735'722'000'000;

// These ids tie the shop records to the products, orders, discounts and treasury accounts that
// name them. The tables use the constants so that the references cannot drift apart.
constexpr const char* kAkwaShop = "shop_akwa";
constexpr const char* kBonaprisoShop = "shop_bonapriso";
constexpr const char* kCentreShop = "shop_centre";

// ---- helpers -----------------------------------------------------------------------------

std::string pad(long n, int width) {
  std::string s = std::to_string(n);
  return s.size() < static_cast<std::size_t>(width) ? std::string(width - s.size(), '0') + s : s;
}

// EAN-13 from 12 digits: scanners check the last digit.
std::string ean13(const std::string& twelve) {
  int sum = 0;
  for (std::size_t i = 0; i < 12; ++i) sum += (twelve[i] - '0') * (i % 2 ? 3 : 1);
  return twelve + std::to_string((10 - sum % 10) % 10);
}

// The images module serves these names for n in 1..40; 404 names are deliberately absent.
std::string thumbUrl(int n) { return "/media/products/thumb-" + std::to_string(n) + ".png"; }
std::string jpegUrl(int n) { return "/media/products/full-" + std::to_string(n) + ".jpg"; }
std::string webpUrl(int n) { return "/media/products/full-" + std::to_string(n) + ".webp"; }
// Maps any index from 0 up onto the pictures 1 to 40 and starts over after that: 39 gives 40, and
// 40 gives 1 again.
int imageNumber(int i) { return i % 40 + 1; }

// An empty string gives no parts at all, which the callers use to mean none. Otherwise empty parts
// are kept, so a trailing separator adds one empty part at the end.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  if (s.empty()) return out;
  std::size_t start = 0;
  for (;;) {
    auto at = s.find(sep, start);
    // On the last part the separator isn't found and the length becomes huge; substr cuts it at
    // the end of the string.
    out.push_back(s.substr(start, at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

// Takes the record's key from its own id field, so the two cannot differ. The snapshot must have a
// string id.
void put(Tx& tx, const std::string& company, const std::string& entity, const Json& snapshot) {
  tx.put(company, entity, snapshot["id"].get<std::string>(), snapshot, "create");
}

// The third argument sets two flags together: automatic assignment of a professional and overflow
// of the service hours.
Json orderFlags(bool negativeStock, bool qrCode, bool autoProfessional) {
  return Json{{"order",
               {{"allow_negative_stocks", negativeStock},
                {"show_qrcode_on_invoice", qrCode},
                {"allow_automaticaly_assign_professional", autoProfessional},
                {"allow_service_hours_overflow", autoProfessional}}}};
}

// Cash control is read as the settings key "cash_control.enabled"; the nested form is what
// the platform's own screens edit, so both are present and agree.
Json cashSettings(bool enabled) {
  return Json{{"cash_control.enabled", enabled}, {"cash_control", {{"enabled", enabled}}}};
}

// The creation date lies 30 days before the set-up, ahead of the users at 20 days and the shops at
// 10, so no record is older than the company it belongs to.
Json company(const std::string& id, const std::string& name, const std::string& handle, const std::string& code,
             const std::string& description, const Json& variables, const Json& settings) {
  return Json{{"id", id},           {"name", name},
              {"currency_code", "XAF"}, {"currency_name", "FCFA"},
              {"description", description}, {"type", "retail"},
              {"handle", handle},   {"company_code", code},
              {"logo_url", nullptr}, {"variables", variables},
              {"settings", settings}, {"created_at", kSetUpAt - 30 * kDay},
              {"updated_at", kSetUpAt}};
}

// The full name is joined from the two parts here, so all three name fields always agree.
Json user(const std::string& company, const std::string& id, const std::string& first, const std::string& last,
          const std::string& email, const std::string& phone, const std::string& role, const Json& permissions) {
  return Json{{"id", id},       {"company_id", company},  {"first_name", first}, {"last_name", last},
              {"name", first + " " + last}, {"email", email}, {"phone", phone},   {"role", role},
              {"permissions", permissions}, {"created_at", kSetUpAt - 20 * kDay}, {"updated_at", kSetUpAt}};
}

Json shop(const std::string& company, const std::string& id, const std::string& name, const std::string& slug,
          const std::string& description) {
  return Json{{"id", id},          {"company_id", company}, {"name", name},
              {"slug", slug},      {"description", description}, {"currency_code", "XAF"},
              {"currency_name", "FCFA"}, {"created_at", kSetUpAt - 10 * kDay}, {"updated_at", kSetUpAt}};
}

// The shop id is a Json value so that an account can belong to no shop in particular: callers pass
// null for the mobile money and bank accounts.
Json treasury(const std::string& company, const std::string& id, const Json& shopId, const std::string& label,
              const std::string& type, const std::string& ledger) {
  return Json{{"id", id},       {"company_id", company}, {"shop_id", shopId},
              {"label", label}, {"type", type},          {"accounting_account_code", ledger},
              {"currency_code", "XAF"}, {"created_at", kSetUpAt}, {"updated_at", kSetUpAt}};
}

// Rate and fixed amount are both Json because a tax has one or the other: each call passes a
// number for one and null for the other. Rates are in percent, so 19.25 means 19.25 %.
Json tax(const std::string& company, const std::string& id, const std::string& name, const std::string& code,
         const Json& rate, const Json& fixed, bool active, int order, bool withholding) {
  return Json{{"id", id},       {"company_id", company}, {"name", name},       {"code", code},
              {"rate", rate},   {"fixed_amount", fixed}, {"is_active", active}, {"tax_order", order},
              {"is_withholding", withholding}, {"created_at", kSetUpAt}, {"updated_at", kSetUpAt}};
}

// One row of a discount table. The builder turns a date of 0 into null and an empty shop list into
// an empty array.
struct DiscountDef {
  const char* id;
  const char* code;
  const char* title;
  const char* type;  // "percentage" or "fixed_amount"
  double value;
  bool active;
  const char* status;  // public_status
  std::int64_t start;  // 0 = none
  std::int64_t end;    // 0 = none
  std::vector<std::string> shops;
  const char* description;
};

// Copies the description as it is, even when empty; seedAkwa replaces an empty one with null
// afterwards. The fields not covered by the definition, such as the requirement, are the same for
// every discount.
Json discount(const std::string& company, const DiscountDef& d) {
  return Json{{"id", d.id},
              {"company_id", company},
              {"code", d.code},
              {"title", d.title},
              {"description", d.description},
              {"discount_type", d.type},
              {"discount_value", d.value},
              {"requirement_type", "none"},
              {"requirement_value", nullptr},
              {"active", d.active},
              {"public_status", d.status},
              {"application_strategy", "order"},
              {"start_date", d.start ? Json(d.start) : Json()},
              {"end_date", d.end ? Json(d.end) : Json()},
              {"shop_ids", d.shops},
              {"created_at", kSetUpAt},
              {"updated_at", kSetUpAt}};
}

struct CollectionDef {
  const char* slug;
  const char* title;
  // A slug, not an id: seedAkwa adds the id prefix. It must match the slug of another row, as
  // nothing checks that the parent exists.
  const char* parent;  // "" = top level
};

// The empty string stands for a missing value, since plain text pointers leave no room for null in
// a readable table.
struct CustomerDef {
  const char* slug;
  const char* first;
  const char* last;
  const char* companyName;  // "" = a person
  const char* email;
  const char* phone;
};

// A company name makes the customer a business and becomes its display name, while the contact
// person stays in the first and last name. Customers are created three days apart in table order,
// the first on day 3, so moving a row changes its dates.
Json customer(const std::string& company, const std::string& prefix, const CustomerDef& c, int i) {
  const bool business = *c.companyName != '\0';
  // Tells a missing value from an empty one in the record: an empty string in the table becomes
  // null.
  auto orNull = [](const char* s) { return *s ? Json(s) : Json(); };
  return Json{{"id", "cus_" + prefix + c.slug},
              {"company_id", company},
              {"first_name", orNull(c.first)},
              {"last_name", orNull(c.last)},
              {"name", business ? std::string(c.companyName) : std::string(c.first) + " " + c.last},
              {"email", orNull(c.email)},
              {"phone", orNull(c.phone)},
              {"company_name", orNull(c.companyName)},
              {"type", business ? "company" : "individual"},
              {"created_at", kSetUpAt + (i + 1) * 3 * kDay},
              {"updated_at", kSetUpAt + (i + 1) * 3 * kDay}};
}

// ---- catalogue ----------------------------------------------------------------------------

struct ProductDef {
  // Forms the product and variant ids, and is also what order lines, menusOf, serviceOf and the
  // colour variant pictures look for. Renaming a product means changing it in those places too.
  const char* slug;
  const char* title;
  const char* collections;  // comma-separated collection slugs
  // In whole francs. It is the product's price and also that of every variant that doesn't give
  // its own.
  int price;
  const char* variants;  // "" = one default variant, "-" = no variant, else "Title[=price]|…"
  const char* stock;     // "" = not followed, else quantities per variant "12,3,0" (the last repeats)
  const char* shops;     // "" = every shop of the company, else one shop id
  char type;             // 'p' goods, 'm' configurable menu, 's' bookable service
  const char* description;
};

// The ids are those of two users seeded for the first company, and serviceOf picks entries by
// position, so the order here matters.
const Json kProfessionals = Json::array({
    {{"id", "usr_aicha"}, {"name", "Aïcha Nkolo"}},
    // The platform also sends professionals with split names.
    {{"id", "usr_brice"}, {"first_name", "Brice"}, {"last_name", "Tchoumi"}},
});

// The adjustment is a difference in francs and may be negative, as for the dish without meat at
// -500.
Json option(const std::string& id, const std::string& name, int adjustment) {
  return Json{{"id", id}, {"name", name}, {"price_adjustment", adjustment}};
}

// The required flag and the minimum say the same thing twice and must agree: every required group
// here has a minimum of 1, every optional one 0.
Json group(const std::string& id, const std::string& name, bool required, int min, int max, Json options) {
  return Json{{"id", id}, {"name", name}, {"required", required}, {"min_choices", min}, {"max_choices", max},
              {"options", std::move(options)}};
}

// Chooses the option groups by slug, without the company prefix. The three products of type m in
// the tables each have a branch here; a new one needs its own, or its record is built without
// menus.
Json menusOf(const std::string& slug) {
  // Shared by two of the dishes, so the same option ids turn up in more than one product.
  const Json sides = Json::array({option("opt_plantain", "Plantain mûr", 0), option("opt_miondo", "Miondo", 0),
                                  option("opt_baton", "Bâton de manioc", 0), option("opt_riz", "Riz blanc", 0)});
  if (slug == "menu-ndole")
    return Json::array(
        {group("grp_ndole_accomp", "Accompagnement", true, 1, 1, sides),
         group("grp_ndole_garniture", "Garniture", true, 1, 1,
               Json::array({option("opt_crevettes", "Crevettes", 1000), option("opt_boeuf", "Bœuf", 0),
                            option("opt_sans_viande", "Sans viande", -500)})),
         group("grp_ndole_boisson", "Boisson", false, 0, 1,
               Json::array({option("opt_folere", "Jus de foléré", 500), option("opt_eau", "Eau 50 cl", 300)})),
         group("grp_ndole_extra", "Suppléments", false, 0, 3,
               Json::array({option("opt_piment", "Piment", 0), option("opt_plantain_frit", "Plantain frit", 500),
                            option("opt_oeuf", "Œuf dur", 300)}))});
  // The only required group that allows two choices: a guest takes one or two of the four side
  // dishes.
  if (slug == "poulet-dg")
    return Json::array({group("grp_dg_portion", "Portion", true, 1, 1,
                              Json::array({option("opt_quart", "Quart de poulet", 0),
                                           option("opt_demi", "Demi-poulet", 4000)})),
                        group("grp_dg_accomp", "Accompagnement", true, 1, 2, sides)});
  // Its fried plantain is free, while the same option id costs 500 among the extras of the ndolé
  // menu. An option's id alone therefore doesn't give its price; the product and group are needed
  // too.
  if (slug == "poisson-braise")
    return Json::array({group("grp_braise_accomp", "Accompagnement", true, 1, 1,
                              Json::array({option("opt_plantain_frit", "Plantain frit", 0),
                                           option("opt_miondo", "Miondo", 0),
                                           option("opt_frites_patate", "Frites de patate douce", 300)})),
                        group("grp_braise_piment", "Piment", true, 1, 1,
                              Json::array({option("opt_doux", "Doux", 0), option("opt_fort", "Fort", 0),
                                           option("opt_sans_piment", "Sans piment", 0)}))});
  // An empty array tells product() to leave the menus field out.
  return Json::array();
}

// The booking of a service variant, or null.
Json serviceOf(const std::string& slug, int variant) {
  // The durations follow the order of the variants in the product table: short braids 120 minutes,
  // long ones 240, cornrows 90. Changing that order there means changing it here. The service ids
  // count from 1 while the variant index counts from 0.
  if (slug == "tresses") {
    static const int minutes[] = {120, 240, 90};
    return Json{{"id", "svc_tresses_" + std::to_string(variant + 1)}, {"duration_minutes", minutes[variant % 3]},
                {"buffer_minutes", 15}, {"professionals", kProfessionals}};
  }
  // This service and the two below ignore the variant index, so a second variant would share the
  // same service id.
  if (slug == "coupe-homme")
    return Json{{"id", "svc_coupe_homme"}, {"duration_minutes", 30}, {"buffer_minutes", 10},
                {"professionals", Json::array({kProfessionals.at(1)})}};
  // Has no buffer field at all, unlike the two services above, so readers meet records both with
  // and without it.
  if (slug == "manucure")
    return Json{{"id", "svc_manucure"}, {"duration_minutes", 45}, {"professionals", Json::array({kProfessionals.at(0)})}};
  // Offered with an empty list of professionals, the case of a service that names nobody to choose
  // from.
  if (slug == "retouche")
    return Json{{"id", "svc_retouche"}, {"duration_minutes", 60}, {"professionals", Json::array()}};
  // Goods and menus end here, and so does the home delivery: it is of type s but has no booking.
  return nullptr;
}

// Product images in the forms the app understands, varied on purpose: thumbnail + original,
// original only, a plain text URL, a missing thumbnail with a good original, both missing, none.
void setMedia(Json& product, int i, std::int64_t at) {
  // The index in the catalogue picks both the picture and the form it takes. The last digit
  // decides first: 9 gives no picture, 7 an original only and 5 a plain address. Then come 13 and
  // the indexes 3, 23, 43 and so on; the rest get a thumbnail and an original.
  const int n = imageNumber(i);
  const std::string id = "med_" + product["id"].get<std::string>();
  // Leaves the record without any media field, neither an empty list nor null.
  if (i % 10 == 9) return;
  if (i % 10 == 7) {
    product["medias"] = Json::array({{{"id", id}, {"url", webpUrl(n)}, {"updated_at", at}}});
  } else if (i % 10 == 5) {
    // This form is a bare string in another field, with no id and no update time.
    product["preview_image"] = jpegUrl(n);
  } else if (i == 13) {
    product["medias"] = Json::array(
        {{{"id", id}, {"thumb", "/media/products/thumb-404.png"}, {"url", "/media/products/full-404.jpg"}}});
  } else if (i % 20 == 3) {
    // The thumbnail name is one of the absent ones while the original exists, so a reader has to
    // fall back from the first to the second.
    product["medias"] =
        Json::array({{{"id", id}, {"thumb", "/media/products/thumb-404.png"}, {"url", jpegUrl(n)}, {"updated_at", at}}});
  } else {
    product["medias"] = Json::array({{{"id", id}, {"thumb", thumbUrl(n)}, {"url", jpegUrl(n)}, {"updated_at", at}}});
  }
}

struct Catalogue {
  std::string company;
  std::string prefix;      // id prefix inside the company ("" or "ctr_")
  std::string skuPrefix;   // "AKW", "CTR"
  // Together with the leading 2 it keeps the barcodes of the companies apart: they start with 20
  // for the first company and 21 for the second, and the generated one uses 29.
  char barcodeDigit;       // second digit of the in-store barcodes
  // Must not be empty: a product without a shop of its own gets this list, and its first entry
  // becomes the main shop.
  std::vector<std::string> shops;
};

// Expands one table row into a full product with its variants. The index i decides the creation
// time, article number, barcodes and pictures, so it must be unique inside a company, and moving a
// row changes all of them. The caller gets the record back unsaved and may still alter it.
Json product(const Catalogue& cat, const ProductDef& d, int i) {
  const std::string slug = d.slug;
  const std::string id = "prd_" + cat.prefix + slug;
  // One minute apart, so that sorting by date gives the table order.
  const std::int64_t at = kSetUpAt + i * kMinute;
  std::vector<std::string> shopIds = *d.shops ? std::vector<std::string>{d.shops} : cat.shops;
  Json collections = Json::array();
  // The collection ids are built from slugs without checking that such collections exist. A
  // product with no collection gets an empty array.
  for (auto& c : split(d.collections, ',')) collections.push_back("col_" + cat.prefix + c);
  // An unknown letter falls through to physical goods.
  const char* type = d.type == 'm' ? "menu" : d.type == 's' ? "services" : "physical";
  const std::string sku = cat.skuPrefix + "-" + pad(i + 1, 3);
  // Seven digits: the leading 2, the company's digit and five for the product. Five more for the
  // variant make the twelve that ean13 needs; the product itself uses 00000 there, so its code
  // differs from that of its first variant.
  const std::string productCode = std::string("2") + cat.barcodeDigit + pad(i + 1, 5);

  Json p = {{"id", id},
            {"company_id", cat.company},
            {"shop_id", shopIds.front()},
            {"shop_ids", shopIds},
            {"collection_ids", collections},
            {"title", d.title},
            {"description", *d.description ? Json(d.description) : Json()},
            {"type", type},
            {"price", d.price},
            {"currency", "XAF"},
            {"sku", sku},
            {"barcode", ean13(productCode + "00000")},
            {"is_active", true}};
  setMedia(p, i, at);
  // Only products with option groups carry the field; the others have no menus key.
  if (Json menus = menusOf(slug); !menus.empty()) p["menus"] = menus;

  // An empty list means that the stock is not followed, which is not the same as a quantity of 0.
  std::vector<int> stock;
  for (auto& q : split(d.stock, ',')) stock.push_back(std::atoi(q.c_str()));
  // A dash means no variants, and the product gets an empty list. An empty string means one
  // variant under the name Default Title, which order() recognises and leaves out of the line
  // title.
  std::vector<std::string> titles = std::string(d.variants) == "-" ? std::vector<std::string>{}
                                    : *d.variants                  ? split(d.variants, '|')
                                                                   : std::vector<std::string>{"Default Title"};
  Json variants = Json::array();
  for (std::size_t j = 0; j < titles.size(); ++j) {
    std::string title = titles[j];
    int price = d.price;
    // The price is read before the title is cut, since cutting removes it. For the second variant
    // of huile-arachide, 5 L=8500 becomes the title 5 L at 8500 francs.
    if (auto eq = title.find('='); eq != std::string::npos) {
      price = std::atoi(title.c_str() + eq + 1);
      title = title.substr(0, eq);
    }
    const bool follow = !stock.empty();
    // When there are fewer quantities than variants the last one repeats: the flip-flops list 20
    // once, and S, M and L each get 20. The subtraction is reached only when the list isn't empty,
    // otherwise it would wrap around.
    const int quantity = follow ? stock[std::min(j, stock.size() - 1)] : 0;
    // A lone variant shares the product's article number; several get a suffix. The two variants
    // of huile-arachide, at index 3, are AKW-004-01 with 25 in stock and AKW-004-02 with 3. Stock
    // and alert level are null when the stock is not followed.
    Json v = {{"id", "var_" + cat.prefix + slug + "_" + std::to_string(j + 1)},
              {"product_id", id},
              {"company_id", cat.company},
              {"title", title},
              {"price", price},
              {"sku", titles.size() > 1 ? sku + "-" + pad(static_cast<long>(j + 1), 2) : sku},
              {"barcode", ean13(productCode + pad(static_cast<long>(j + 1), 5))},
              {"options", titles.size() > 1 ? Json::array({j}) : Json::array()},
              {"follow_stock", follow},
              {"stock_quantity", follow ? Json(quantity) : Json()},
              {"quantity_alert", follow ? Json(5) : Json()},
              {"position", j + 1},
              {"service", serviceOf(slug, static_cast<int>(j))},
              {"created_at", at},
              {"updated_at", at}};
    // Colour variants carry their own pictures.
    if (slug == "meches" || slug == "pagne-wax") {
      // Starts one picture after the product's own, so the first variant looks different from it.
      // For meches at index 45 the product has number 6 and its four colours 7 to 10.
      const int n = imageNumber(i + static_cast<int>(j) + 1);
      v["medias"] = Json::array({{{"id", "med_" + v["id"].get<std::string>()}, {"thumb", thumbUrl(n)},
                                  {"url", jpegUrl(n)}, {"updated_at", at}}});
    }
    variants.push_back(std::move(v));
  }
  p["variants"] = variants;
  p["created_at"] = at;
  p["updated_at"] = at;
  return p;
}

// clang-format off
const std::vector<CollectionDef> kAkwaCollections = {
  {"alimentation", "Alimentation", ""},
  {"epicerie", "Épicerie", "alimentation"},
  {"boissons", "Boissons", "alimentation"},
  {"frais", "Produits frais", "alimentation"},
  {"restauration", "Restauration", ""},
  {"beaute", "Beauté & bien-être", ""},
  {"soins", "Soins du corps", "beaute"},
  {"cheveux", "Cheveux", "beaute"},
  {"maison", "Maison", ""},
  {"entretien", "Entretien", "maison"},
  {"cuisine", "Cuisine", "maison"},
  {"mode", "Mode", ""},
  {"pagnes", "Pagnes & tissus", "mode"},
  {"chaussures", "Chaussures", "mode"},
  {"accessoires", "Accessoires", "mode"},
  {"services", "Services", ""},
  {"telephonie", "Téléphonie", ""},
  {"nouveautes", "Nouveautés", ""},  // no product yet: its chip stays hidden
};

// Add new products at the end: a row inserted higher up shifts the article numbers, barcodes,
// dates and pictures of all that follow. The order also decides which rows show the unusual
// picture forms of setMedia.
const std::vector<ProductDef> kAkwaProducts = {
  {"riz-parfume-5kg", "Riz parfumé 5 kg", "epicerie", 6500, "", "40", "", 'p', "Riz long grain parfumé, sac de 5 kg."},
  {"riz-parfume-25kg", "Riz parfumé 25 kg", "epicerie", 27500, "", "4", "", 'p', "Sac de 25 kg pour les familles et les restaurants."},
  {"huile-palme", "Huile de palme rouge 1 L", "epicerie", 1500, "", "60", "", 'p', ""},
  {"huile-arachide", "Huile d'arachide", "epicerie", 1800, "1 L=1800|5 L=8500", "25,3", "", 'p', ""},
  {"sucre-morceaux", "Sucre en morceaux 1 kg", "epicerie", 1000, "", "0", "", 'p', ""},
  {"lait-concentre", "Lait concentré sucré 397 g", "epicerie", 850, "", "48", "", 'p', ""},
  {"cafe-ouest", "Café arabica de l'Ouest 250 g", "epicerie", 3500, "", "12", "", 'p', "Café moulu des hauts plateaux de l'Ouest."},
  {"chocolat-poudre", "Chocolat en poudre 400 g", "epicerie", 2800, "", "9", "", 'p', ""},
  {"farine-ble", "Farine de blé 1 kg", "epicerie", 900, "", "30", "", 'p', ""},
  {"spaghetti", "Spaghetti 500 g", "epicerie", 500, "", "120", "", 'p', ""},
  {"tomate-concentree", "Tomate concentrée 400 g", "epicerie", 750, "", "2", "", 'p', ""},
  {"sel-iode", "Sel iodé 1 kg", "epicerie", 300, "", "", "", 'p', ""},
  {"poivre-penja", "Poivre blanc de Penja 100 g", "epicerie", 4000, "", "15", "", 'p', "Poivre blanc du Moungo."},
  {"miel-oku", "Miel blanc d'Oku 500 g", "epicerie", 6000, "", "5", kAkwaShop, 'p', "Vendu à Akwa uniquement."},
  {"gari", "Gari jaune 1 kg", "epicerie", 1200, "", "0", "", 'p', ""},
  {"arachides", "Arachides grillées", "epicerie", 700, "Sachet 250 g=700|Bocal 1 kg=2500", "20,0", "", 'p', ""},
  {"cubes", "Cubes d'assaisonnement (boîte de 60)", "epicerie", 1500, "", "18", "", 'p', ""},
  {"eau-minerale", "Eau minérale", "boissons", 300, "50 cl=300|1,5 L=500|Pack 6 × 1,5 L=2800", "200,150,12", "", 'p', ""},
  {"jus-folere", "Jus de foléré 1 L", "boissons", 1000, "", "14", "", 'p', "Jus d'hibiscus maison."},
  {"jus-gingembre", "Jus de gingembre 50 cl", "boissons", 600, "", "3", "", 'p', ""},
  {"soda-orange", "Soda à l'orange 33 cl", "boissons", 400, "", "96", "", 'p', ""},
  {"biere-blonde", "Bière blonde 65 cl", "boissons", 650, "", "144", kBonaprisoShop, 'p', ""},
  {"vin-palme", "Vin de palme 1 L", "boissons", 800, "", "", "", 'p', ""},
  {"the-citronnelle", "Thé à la citronnelle (25 sachets)", "boissons", 1500, "", "7", "", 'p', ""},
  {"oeufs", "Œufs frais (plateau de 30)", "frais", 3000, "", "10", "", 'p', ""},
  {"plantain", "Plantain mûr (régime)", "frais", 3500, "", "6", "", 'p', ""},
  {"poisson-fume", "Poisson fumé (kg)", "frais", 5000, "", "", "", 'p', ""},
  {"lait-caille", "Lait caillé 50 cl", "frais", 700, "", "1", "", 'p', ""},
  {"beurre", "Beurre doux 250 g", "frais", 1800, "", "8", "", 'p', ""},
  {"yaourt", "Yaourt nature (pack de 4)", "frais", 1600, "", "0", "", 'p', ""},
  {"baton-manioc", "Bâtons de manioc (lot de 5)", "frais", 1000, "", "25", kAkwaShop, 'p', ""},
  {"menu-ndole", "Menu ndolé", "restauration", 3500, "", "", "", 'm', "Ndolé du jour, accompagnement au choix."},
  {"poulet-dg", "Poulet DG", "restauration", 6000, "", "", "", 'm', ""},
  {"beignets-haricots", "Beignets-haricots-bouillie", "restauration", 500, "", "", "", 'p', ""},
  {"brochettes", "Brochettes de bœuf (soya)", "restauration", 1000, "3 pièces=1000|6 pièces=1900", "", "", 'p', ""},
  {"poisson-braise", "Poisson braisé", "restauration", 4500, "", "", "", 'm', ""},
  {"eru", "Eru et water fufu", "restauration", 3000, "", "", "", 'p', ""},
  {"koki", "Koki", "restauration", 1000, "", "", kBonaprisoShop, 'p', ""},
  {"puff-puff", "Puff-puff (sachet de 10)", "restauration", 500, "", "", "", 'p', ""},
  {"karite", "Beurre de karité pur 250 g", "soins", 2500, "", "22", "", 'p', ""},
  {"savon-noir", "Savon noir", "soins", 1000, "", "40", "", 'p', ""},
  {"huile-coco", "Huile de coco vierge", "soins", 2000, "250 ml=2000|500 ml=3500", "10,0", "", 'p', ""},
  {"lait-corporel", "Lait corporel hydratant 400 ml", "soins", 3200, "", "6", "", 'p', ""},
  {"deodorant", "Déodorant bille 50 ml", "soins", 1500, "", "0", "", 'p', ""},
  {"dentifrice", "Dentifrice menthe 100 ml", "soins", 700, "", "36", "", 'p', ""},
  {"meches", "Mèches synthétiques", "cheveux", 2500, "Noir 1B|Brun 4|Bordeaux 99J|Blond 27", "15,8,2,0", "", 'p', ""},
  {"peigne-afro", "Peigne afro en bois", "cheveux", 800, "", "30", "", 'p', ""},
  {"gel-coiffant", "Gel coiffant 250 ml", "cheveux", 1800, "", "4", "", 'p', ""},
  {"huile-ricin", "Huile de ricin noire 100 ml", "cheveux,soins", 2200, "", "11", "", 'p', ""},
  {"savon-menage", "Savon de ménage (lot de 4)", "entretien", 1200, "", "50", "", 'p', ""},
  {"javel", "Eau de Javel 1 L", "entretien", 600, "", "2", "", 'p', ""},
  {"lessive", "Lessive en poudre", "entretien", 900, "500 g=900|2 kg=3200", "30,5", "", 'p', ""},
  {"balai-coco", "Balai coco", "entretien", 1000, "", "", "", 'p', ""},
  {"eponges", "Éponges (lot de 3)", "entretien", 500, "", "0", "", 'p', ""},
  {"marmite", "Marmite en aluminium", "cuisine", 7500, "5 L=7500|10 L=12000|20 L=19500", "4,2,1", "", 'p', ""},
  {"pilon-mortier", "Mortier et pilon en bois", "cuisine", 9000, "", "3", kAkwaShop, 'p', ""},
  {"glaciere", "Glacière 25 L", "cuisine", 15000, "", "6", "", 'p', ""},
  {"seau", "Seau avec couvercle 20 L", "cuisine,entretien", 3000, "", "12", "", 'p', ""},
  {"thermos", "Thermos 2 L", "cuisine", 5500, "", "0", "", 'p', ""},
  {"pagne-wax", "Pagne wax 6 yards", "pagnes", 18000, "Motif Hirondelles|Motif Fleurs de mariage|Motif Œil de mon rival|Motif Bougies", "5,3,0,9", "", 'p', "Coton imprimé, 6 yards."},
  {"pagne-8-mars", "Pagne de la Journée de la femme", "pagnes", 9500, "", "40", "", 'p', ""},
  {"kaba", "Kaba ngondo brodé", "pagnes", 15000, "S|M|L|XL|XXL", "2,4,6,3,0", "", 'p', ""},
  {"bazin", "Bazin riche (le mètre)", "pagnes", 4500, "", "", "", 'p', ""},
  {"sandales", "Sandales en cuir", "chaussures", 8500, "38|39|40|41|42|43|44", "1,3,5,5,2,0,1", "", 'p', ""},
  {"tongs", "Tongs", "chaussures", 1500, "S|M|L", "20", "", 'p', ""},
  {"babouches", "Babouches brodées", "chaussures", 6000, "", "0", "", 'p', ""},
  {"sac-raphia", "Sac en raphia tressé", "accessoires", 7000, "", "8", "", 'p', ""},
  {"chapeau", "Chapeau tissé de l'Ouest", "accessoires", 5000, "", "4", kBonaprisoShop, 'p', ""},
  {"collier-perles", "Collier de perles", "accessoires", 3000, "Court=3000|Long=4500", "6,0", "", 'p', ""},
  {"montre", "Montre à quartz", "accessoires", 12000, "", "2", "", 'p', ""},
  {"lunettes", "Lunettes de soleil", "accessoires", 3500, "", "10", "", 'p', ""},
  {"tresses", "Tresses africaines", "services", 8000, "Tresses courtes=8000|Tresses longues=15000|Nattes collées=5000", "", kAkwaShop, 's', "Prestation en salon, sur rendez-vous."},
  {"coupe-homme", "Coupe homme", "services", 2000, "", "", kAkwaShop, 's', ""},
  {"manucure", "Manucure et pose de vernis", "services", 3500, "", "", kAkwaShop, 's', ""},
  {"retouche", "Retouche couture", "services", 2500, "", "", "", 's', "Ourlets et ajustements."},
  {"livraison", "Livraison à domicile (Douala)", "services", 1500, "", "", "", 's', ""},
  {"chargeur", "Chargeur USB-C rapide", "telephonie", 4500, "", "7", "", 'p', ""},
  {"ecouteurs", "Écouteurs filaires", "telephonie", 2500, "", "0", "", 'p', ""},
  {"cable", "Câble USB", "telephonie", 1500, "Micro-USB=1500|USB-C=2000|Lightning=3000", "12,9,0", "", 'p', ""},
  {"carte-sim", "Carte SIM prépayée", "telephonie", 1000, "", "3", kBonaprisoShop, 'p', ""},
  {"batterie-externe", "Batterie externe 10 000 mAh", "telephonie", 9500, "", "5", "", 'p', ""},
  {"sac-cabas", "Sac cabas réutilisable", "", 200, "-", "", "", 'p', ""},
  {"emballage-cadeau", "Emballage cadeau", "accessoires", 500, "-", "", "", 'p', ""},
};

// Some rows have no e-mail, no phone or neither, so that screens meet those nulls. The last six
// are businesses. Orders name customers by the slug in the first column.
const std::vector<CustomerDef> kAkwaCustomers = {
  {"mbarga", "Jean-Pierre", "Mbarga", "", "jp.mbarga@clients.demo", "+237 677 21 34 56"},
  {"ngo-biyong", "Marie-Claire", "Ngo Biyong", "", "mc.ngobiyong@clients.demo", "+237 699 45 12 78"},
  {"bello", "Awa", "Bello", "", "", "+237 655 30 11 42"},
  {"moussa", "Ibrahim", "Moussa", "", "ibrahim.moussa@clients.demo", ""},
  {"fotso", "Chantal", "Fotso", "", "chantal.fotso@clients.demo", "+237 670 88 90 12"},
  {"nkwenti", "Paul", "Nkwenti", "", "", "+237 681 23 45 67"},
  {"tchakounte", "Rosine", "Tchakounté", "", "rosine.t@clients.demo", "+237 694 55 66 77"},
  {"kamga", "Hervé", "Kamga", "", "herve.kamga@clients.demo", "+237 675 12 98 34"},
  {"ekambi", "Solange", "Ekambi", "", "", "+237 656 78 01 23"},
  {"essomba", "Thierry", "Essomba", "", "thierry.essomba@clients.demo", "+237 678 43 21 09"},
  {"njoya", "Aminatou", "Njoya", "", "aminatou.njoya@clients.demo", "+237 697 64 52 31"},
  {"ndzie", "Gaëlle", "Ndzié", "", "", ""},
  {"tamba", "Cyrille", "Tamba", "", "cyrille.tamba@clients.demo", "+237 671 09 87 65"},
  {"abena", "Brigitte", "Abena", "", "", "+237 690 11 22 33"},
  {"manga", "Olivier", "Manga", "", "olivier.manga@clients.demo", "+237 652 44 55 66"},
  {"wandji", "Estelle", "Wandji", "", "estelle.wandji@clients.demo", "+237 686 77 88 99"},
  {"ngassa", "Ulrich", "Ngassa", "", "", "+237 679 31 42 53"},
  {"onana", "Francine", "Onana", "", "francine.onana@clients.demo", "+237 693 62 73 84"},
  {"resto-wouri", "Bertrand", "Eboa", "Restaurant Les Rives du Wouri", "commandes@rives-wouri.demo", "+237 233 42 10 10"},
  {"hotel-akwa", "Josiane", "Mpacko", "Hôtel Akwa Résidence", "achats@akwa-residence.demo", "+237 233 43 20 20"},
  {"ecole-bonapriso", "Pierre", "Ndongo", "Groupe scolaire de Bonapriso", "intendance@gs-bonapriso.demo", "+237 233 44 30 30"},
  {"pharma-deido", "Nadine", "Ekwalla", "Pharmacie de Deïdo", "", "+237 233 45 40 40"},
  {"salon-belle", "Prisca", "Ngo Mbock", "Salon Belle Afrique", "contact@belle-afrique.demo", "+237 690 50 50 50"},
  {"traiteur-douala", "Armand", "Kotto", "Traiteur Saveurs de Douala", "saveurs@traiteur.demo", "+237 677 60 60 60"},
};
// clang-format on

// ---- orders ---------------------------------------------------------------------------------

struct OrderDef {
  // Gives the order its id, its reference and its time of day, so it must be unique within the
  // company.
  int number;
  const char* shop;
  // Takes precedence over the guest name. With both empty the order has neither a customer id nor
  // a name, like a sale at the till.
  const char* customer;   // customer slug, "" = none
  const char* guestName;  // name of an online buyer who is not in the customer list
  const char* source;
  const char* status;
  const char* billing;
  const char* lines;  // "product-slug:variant-index:quantity;…"
  // In francs, taken off the whole order before the tax is worked out.
  int discount;
  bool vat;
  int day;  // days after the catalogue set-up
  const char* note;
};

// clang-format off
const std::vector<OrderDef> kAkwaOrders = {
  {1001, kAkwaShop, "mbarga", "", "website", "completed", "paid", "riz-parfume-5kg:0:2;huile-palme:0:1", 0, false, 62, ""},
  {1002, kAkwaShop, "ngo-biyong", "", "website", "completed", "paid", "pagne-wax:1:2;sac-raphia:0:1", 2000, true, 64, "Emballage cadeau demandé."},
  {1003, kBonaprisoShop, "", "Nadège Owona", "website", "pending", "pending", "karite:0:3;savon-noir:0:2", 0, false, 67, "Livraison à Bonapriso avant 18 h."},
  {1004, kAkwaShop, "resto-wouri", "", "Online", "completed", "partially_paid", "riz-parfume-25kg:0:2;huile-arachide:1:2;cubes:0:4", 0, true, 70, ""},
  {1005, kAkwaShop, "", "", "POS", "completed", "paid", "eau-minerale:1:6;soda-orange:0:4", 0, false, 71, ""},
  {1006, kBonaprisoShop, "hotel-akwa", "", "website", "completed", "paid", "savon-menage:0:10;javel:0:6;lessive:1:4", 5000, true, 75, ""},
  {1007, kAkwaShop, "fotso", "", "shop", "cancelled", "unpaid", "kaba:2:1", 0, false, 78, "Annulée par la cliente."},
  {1008, kAkwaShop, "kamga", "", "website", "completed", "paid", "sandales:3:1;lunettes:0:1", 0, false, 80, ""},
  {1009, kBonaprisoShop, "", "Client web", "web", "pending", "unpaid", "chargeur:0:1;cable:1:2", 0, false, 83, ""},
  {1010, kAkwaShop, "traiteur-douala", "", "Online", "completed", "paid", "poivre-penja:0:5;tomate-concentree:0:12;farine-ble:0:10", 0, true, 86, ""},
  {1011, kAkwaShop, "njoya", "", "website", "completed", "partially_paid", "marmite:1:1;glaciere:0:1", 0, false, 90, "Solde à la livraison."},
  {1012, kBonaprisoShop, "salon-belle", "", "POS", "completed", "paid", "meches:0:6;gel-coiffant:0:3;peigne-afro:0:4", 1500, false, 93, ""},
  {1013, kAkwaShop, "wandji", "", "website", "completed", "paid", "cafe-ouest:0:2;the-citronnelle:0:1;lait-concentre:0:6", 0, false, 97, ""},
  {1014, kAkwaShop, "", "", "website", "pending", "", "batterie-externe:0:1", 0, false, 99, ""},
};
// clang-format on

std::string orderReference(int number) { return "CMD-" + pad(number, 6); }

// Builds an order from its row, taking titles and prices from the product records, so the totals
// follow the catalogue. Both maps are keyed by slug and must be filled beforehand: a slug they
// don't hold throws.
Json order(const std::string& company, const std::string& prefix, const OrderDef& d,
           const std::map<std::string, Json>& products, const std::map<std::string, Json>& customers) {
  const std::string id = "ord_" + prefix + std::to_string(d.number);
  // Spreads the orders over the day without a clock. Order 1001 leaves 2 when divided by 9, so it
  // falls 3 × 47 = 141 minutes after 09:00, at 11:21 UTC. The largest shift is 423 minutes, so the
  // order stays on its day.
  const std::int64_t at = kSetUpAt + d.day * kDay + (d.number % 9 + 1) * 47 * kMinute;
  Json lines = Json::array();
  double subtotal = 0;
  int n = 0;
  for (auto& item : split(d.lines, ';')) {
    auto parts = split(item, ':');
    const Json& p = products.at(parts[0]);
    // The variant index counts from 0 and must exist, since it is not checked here. Products
    // without variants therefore cannot appear in an order.
    const Json& v = p["variants"][std::atoi(parts[1].c_str())];
    const int quantity = std::atoi(parts[2].c_str());
    const double price = v["price"].get<double>();
    subtotal += price * quantity;
    const std::string variantTitle = v["title"].get<std::string>();
    // Line ids are numbered from 1 within the order. The variant's name is added to the title
    // unless it is the default one.
    lines.push_back(Json{{"id", id + "-L" + std::to_string(++n)},
                         {"product_id", p["id"]},
                         {"variant_id", v["id"]},
                         {"title", variantTitle == "Default Title" ? p["title"].get<std::string>()
                                                                   : p["title"].get<std::string>() + " - " + variantTitle},
                         {"price", price},
                         {"quantity", quantity}});
  }
  // A discount larger than the goods brings the net to zero, not below. The recorded discount is
  // capped at the subtotal in the same way, so subtotal less discount always equals the net.
  const double net = std::max(0.0, subtotal - d.discount);
  // Multiplying by the percentage gives hundredths of a franc, which are rounded and then divided
  // by 100. Order 1002 comes to 43,000 less 2,000, so 41,000 net, with a tax of 7,892.50 and an
  // amount of 48,892.50.
  const double taxTotal = d.vat ? std::round(net * 19.25) / 100 : 0;
  // Both start as null and stay so when the row names nobody. A guest gets a name but no id, as
  // there is no customer record to point to.
  Json customerId, customerName;
  if (*d.customer) {
    const Json& c = customers.at(d.customer);
    customerId = c["id"];
    customerName = c["name"];
  } else if (*d.guestName) {
    customerName = d.guestName;
  }
  return Json{{"id", id},
              {"company_id", company},
              {"shop_id", d.shop},
              {"customer_id", customerId},
              {"customer_name", customerName},
              {"reference", orderReference(d.number)},
              {"status", d.status},
              {"currency", "XAF"},
              {"subtotal", subtotal},
              {"discount_total", std::min(subtotal, static_cast<double>(d.discount))},
              {"tax_total", taxTotal},
              {"amount", net + taxTotal},
              {"source", d.source},
              {"billing_status", *d.billing ? Json(d.billing) : Json()},
              {"metadata", {{"note", *d.note ? Json(d.note) : Json()}}},
              {"products", lines},
              {"created_at", at},
              {"updated_at", at}};
}

// ---- the two demo companies ------------------------------------------------------------------

void seedAkwa(Tx& tx) {
  const std::string c = kDemoCompanyId;
  // The company record is stored under its own id twice, as owner and as key, which is where the
  // web pages look for it.
  put(tx, c, "companies",
      company(c, "Boutique Akwa", "boutique-akwa", "AKWA-001",
              "Alimentation, beauté, maison et mode au cœur d'Akwa, Douala.",
              orderFlags(false, true, false), cashSettings(true)));

  // The wildcard goes to the manager alone in this company. The roles below list their rights one
  // by one or by group, as in orders.*
  const Json all = Json::array({"*"});
  put(tx, c, "users", user(c, "usr_gerant_akwa", "Mireille", "Ngo Bassa", kDemoManagerEmail, "+237 677 10 20 30", "manager", all));
  // Can open a cash register and create orders but has no wildcard, which makes this the account
  // for seeing what a limited user gets.
  put(tx, c, "users",
      user(c, "usr_caisse_akwa", "Joël", "Mbappé Ekwa", kDemoCashierEmail, "+237 699 40 50 60", "cashier",
           Json::array({"orders.view", "orders.create", "products.view", "customers.view", "cash_registers.view",
                        "cash_registers.open"})));
  put(tx, c, "users",
      user(c, "usr_superviseur_akwa", "Sandrine", "Fotso", "superviseur@akwa.demo", "+237 655 70 80 90", "supervisor",
           Json::array({"orders.*", "products.view", "customers.*", "cash_registers.*"})));
  // This user and the next are the professionals that the bookable services name, so their ids
  // must stay the same as in kProfessionals.
  put(tx, c, "users", user(c, "usr_aicha", "Aïcha", "Nkolo", "aicha@akwa.demo", "+237 690 12 12 12", "professional",
                           Json::array({"orders.view"})));
  put(tx, c, "users", user(c, "usr_brice", "Brice", "Tchoumi", "brice@akwa.demo", "+237 670 34 34 34", "professional",
                           Json::array({"orders.view"})));

  put(tx, c, "shops", shop(c, kAkwaShop, "Boutique Akwa", "akwa", "Boulevard de la Liberté, Akwa, Douala"));
  put(tx, c, "shops", shop(c, kBonaprisoShop, "Boutique Bonapriso", "bonapriso", "Rue Njo-Njo, Bonapriso, Douala"));

  // Each shop has its own cash account. Accounts with a null shop are not tied to either of the
  // two.
  put(tx, c, "treasury_accounts", treasury(c, "tra_caisse_akwa", kAkwaShop, "Caisse Akwa", "cash", "571100"));
  put(tx, c, "treasury_accounts",
      treasury(c, "tra_caisse_bonapriso", kBonaprisoShop, "Caisse Bonapriso", "cash", "571200"));
  put(tx, c, "treasury_accounts", treasury(c, "tra_orange_money", nullptr, "Orange Money", "mobile_money", "585100"));
  put(tx, c, "treasury_accounts", treasury(c, "tra_mtn_momo", nullptr, "MTN Mobile Money", "mobile_money", "585200"));
  put(tx, c, "treasury_accounts", treasury(c, "tra_carte_akwa", kAkwaShop, "Carte bancaire (TPE Akwa)", "card", "585300"));
  // Some accounts come with a `name` and no `label`.
  Json bank = treasury(c, "tra_banque", nullptr, "", "bank", "521100");
  // The builder always writes a label, so it has to be removed here; an empty one would be a
  // different case from a missing one.
  bank.erase("label");
  bank["name"] = "Compte bancaire principal";
  put(tx, c, "treasury_accounts", bank);

  // The four taxes differ in kind: a percentage, a fixed amount, a withholding and one no longer
  // active.
  put(tx, c, "taxes", tax(c, "tax_tva", "TVA 19,25 %", "TVA", 19.25, nullptr, true, 1, false));
  put(tx, c, "taxes", tax(c, "tax_timbre", "Droit de timbre", "TIMBRE", nullptr, 1000, true, 2, false));
  put(tx, c, "taxes", tax(c, "tax_precompte", "Précompte sur achats 5,5 %", "PSA", 5.5, nullptr, true, 3, true));
  put(tx, c, "taxes", tax(c, "tax_tva_18", "TVA 18 % (ancien taux)", "TVA18", 18, nullptr, false, 9, false));

  const std::int64_t expiredStart = 1'732'492'800'000;  // 2024-11-25
  const std::int64_t expiredEnd = 1'735'689'599'000;    // 2024-12-31 23:59:59
  const std::int64_t farFuture = 4'092'000'000'000;     // 2099
  // One discount for each case a till has to tell apart: a valid percentage, a valid fixed amount,
  // one past its end, a draft, one for a single shop, one switched off and one not yet begun. The
  // far start date keeps the last in the future whatever the day the demo runs.
  const std::vector<DiscountDef> discounts = {
      {"dis_bienvenue10", "BIENVENUE10", "Bienvenue -10 %", "percentage", 10, true, "published", kSetUpAt, 0, {}, "Pour les nouveaux clients."},
      {"dis_fidele2000", "FIDELE2000", "Fidélité -2 000 FCFA", "fixed_amount", 2000, true, "published", kSetUpAt, 0, {}, ""},
      {"dis_soldes20", "SOLDES20", "Soldes de fin d'année -20 %", "percentage", 20, true, "published", expiredStart, expiredEnd, {}, "Terminée."},
      {"dis_noel15", "NOEL15", "Noël -15 % (brouillon)", "percentage", 15, true, "draft", 0, 0, {}, "Pas encore publiée."},
      {"dis_bonapriso5", "BONAPRISO5", "Bonapriso -5 %", "percentage", 5, true, "published", kSetUpAt, 0, {kBonaprisoShop}, "Valable à Bonapriso uniquement."},
      {"dis_staff", "PERSONNEL", "Remise personnel -1 000 FCFA", "fixed_amount", 1000, false, "published", 0, 0, {}, "Désactivée."},
      {"dis_rentree", "RENTREE", "Rentrée scolaire -10 %", "percentage", 10, true, "published", farFuture, 0, {}, "Pas encore commencée."},
  };
  for (const auto& d : discounts) {
    Json s = discount(c, d);
    // Done here because the builder would keep the empty text.
    if (!*d.description) s["description"] = nullptr;
    put(tx, c, "discounts", s);
  }

  // Counts all collections, not only the top ones, and serves to choose their pictures.
  int n = 0;
  for (const auto& col : kAkwaCollections) {
    const bool top = !*col.parent;
    // Only top-level collections have a picture, and only the others have a parent. Steps of three
    // spread the pictures out: the first collection gets number 1 and restauration, the fifth,
    // gets 13.
    put(tx, c, "collections",
        Json{{"id", std::string("col_") + col.slug},
             {"company_id", c},
             {"title", col.title},
             {"handle", col.slug},
             {"parent_collection_id", top ? Json() : Json(std::string("col_") + col.parent)},
             {"image_url", top ? Json(thumbUrl(imageNumber(n * 3))) : Json()},
             {"created_at", kSetUpAt},
             {"updated_at", kSetUpAt}});
    ++n;
  }

  // The Akwa shop comes first and so becomes the main shop of every product sold in both.
  Catalogue cat{c, "", "AKW", '0', {kAkwaShop, kBonaprisoShop}};
  // Kept aside because order() reads titles, prices and ids from the finished records.
  std::map<std::string, Json> products;
  for (std::size_t i = 0; i < kAkwaProducts.size(); ++i) {
    Json p = product(cat, kAkwaProducts[i], static_cast<int>(i));
    products[kAkwaProducts[i].slug] = p;
    put(tx, c, "products", p);
  }
  // Withdrawn from sale: kept on the platform, never listed at the till.
  ProductDef withdrawn{"jus-mangue-ancien", "Jus de mangue (ancienne recette)", "boissons", 700, "", "0", "", 'p', ""};
  // Uses the index after the last product, so its article number and barcode are new. It is not
  // put into the map, so no order of the table can refer to it.
  Json old = product(cat, withdrawn, static_cast<int>(kAkwaProducts.size()));
  old["is_active"] = false;
  put(tx, c, "products", old);

  // Filled like the product map, for the names and ids that order() copies.
  std::map<std::string, Json> customers;
  for (std::size_t i = 0; i < kAkwaCustomers.size(); ++i) {
    Json cu = customer(c, "", kAkwaCustomers[i], static_cast<int>(i));
    customers[kAkwaCustomers[i].slug] = cu;
    put(tx, c, "customers", cu);
  }
  // Must stay last: the two maps have to be complete by now.
  for (const auto& o : kAkwaOrders) put(tx, c, "orders", order(c, "", o, products, customers));
}

// Fills the second company, much smaller and with the opposite settings: negative stock allowed,
// no QR code on invoices, professionals assigned automatically and cash control off. Switching
// companies thus shows at once whether settings are read again. Its record ids mostly carry ctr_,
// which keeps them apart from those of the first company.
void seedCentre(Tx& tx) {
  const std::string c = kSecondCompanyId;
  put(tx, c, "companies",
      company(c, "Épicerie du Centre", "epicerie-du-centre", "CTR-001", "Épicerie de quartier, Mvog-Mbi, Yaoundé.",
              orderFlags(true, false, true), cashSettings(false)));
  put(tx, c, "users",
      user(c, "usr_gerant_centre", "Paul", "Atangana", kSecondManagerEmail, "+237 677 80 80 80", "manager",
           Json::array({"*"})));
  put(tx, c, "shops", shop(c, kCentreShop, "Épicerie du Centre", "centre", "Carrefour Mvog-Mbi, Yaoundé"));
  put(tx, c, "treasury_accounts", treasury(c, "tra_ctr_caisse", kCentreShop, "Caisse", "cash", "571100"));
  put(tx, c, "treasury_accounts", treasury(c, "tra_ctr_momo", nullptr, "MTN Mobile Money", "mobile_money", "585200"));
  put(tx, c, "taxes", tax(c, "tax_ctr_tva", "TVA 19,25 %", "TVA", 19.25, nullptr, true, 1, false));
  // Has a description, so it goes straight from the builder to the store without the null step
  // used for the first company.
  put(tx, c, "discounts",
      discount(c, {"dis_ctr_quartier", "QUARTIER5", "Voisins -5 %", "percentage", 5, true, "published", kSetUpAt, 0,
                   {}, "Pour les habitués du quartier."}));
  // The ids must equal what product() builds from the prefix ctr_ and the slug; otherwise the
  // products below would point to collections that don't exist.
  for (auto [slug, title] : {std::pair{"epicerie", "Épicerie"}, std::pair{"boissons", "Boissons"}})
    put(tx, c, "collections",
        Json{{"id", std::string("col_ctr_") + slug},
             {"company_id", c},
             {"title", title},
             {"handle", slug},
             {"parent_collection_id", nullptr},
             {"image_url", nullptr},
             {"created_at", kSetUpAt},
             {"updated_at", kSetUpAt}});
  // clang-format off
  const std::vector<ProductDef> defs = {
    {"riz", "Riz long grain 1 kg", "epicerie", 800, "", "50", "", 'p', ""},
    {"huile", "Huile végétale 1 L", "epicerie", 1400, "", "3", "", 'p', ""},
    {"sucre", "Sucre en poudre 1 kg", "epicerie", 950, "", "0", "", 'p', ""},
    {"sardines", "Sardines à l'huile 125 g", "epicerie", 450, "", "80", "", 'p', ""},
    {"pain", "Pain", "epicerie", 150, "Baguette=150|Pain de mie=700", "", "", 'p', ""},
    {"lait-poudre", "Lait en poudre", "epicerie", 1200, "400 g=1200|900 g=2600", "10,4", "", 'p', ""},
    {"eau", "Eau minérale 1,5 L", "boissons", 500, "", "60", "", 'p', ""},
    {"jus-ananas", "Jus d'ananas 1 L", "boissons", 900, "", "6", "", 'p', ""},
    {"bissap", "Bissap glacé 50 cl", "boissons", 300, "", "", "", 'p', ""},
    {"allumettes", "Allumettes (paquet de 10)", "", 250, "-", "", "", 'p', ""},
  };
  // clang-format on
  Catalogue cat{c, "ctr_", "CTR", '1', {kCentreShop}};
  std::map<std::string, Json> products;
  for (std::size_t i = 0; i < defs.size(); ++i) {
    // Starts at 40, so the article numbers run from CTR-041 to CTR-050. The picture forms still
    // vary: 43 has a missing thumbnail, 45 a plain address, 47 an original only and 49 none.
    Json p = product(cat, defs[i], static_cast<int>(i) + 40);
    products[defs[i].slug] = p;
    put(tx, c, "products", p);
  }
  // The same gaps as in the first company on a small scale: one without an e-mail, one without a
  // phone and one business.
  const std::vector<CustomerDef> customerDefs = {
      {"mballa", "Roger", "Mballa", "", "roger.mballa@clients.demo", "+237 677 90 01 02"},
      {"ayissi", "Bernadette", "Ayissi", "", "", "+237 699 90 03 04"},
      {"owono", "Serge", "Owono", "", "serge.owono@clients.demo", ""},
      {"boulangerie", "Alain", "Zambo", "Boulangerie du Marché", "boulangerie@marche.demo", "+237 222 90 05 06"},
  };
  std::map<std::string, Json> customers;
  for (std::size_t i = 0; i < customerDefs.size(); ++i) {
    Json cu = customer(c, "ctr_", customerDefs[i], static_cast<int>(i));
    customers[customerDefs[i].slug] = cu;
    put(tx, c, "customers", cu);
  }
  // The second order buys the larger milk tin, variant 1 at 2,600 francs: 9,500 + 10,400 = 19,900
  // net, plus a tax of 3,830.75.
  const std::vector<OrderDef> orders = {
      {501, kCentreShop, "mballa", "", "website", "completed", "paid", "riz:0:5;huile:0:2", 0, false, 65, ""},
      {502, kCentreShop, "boulangerie", "", "Online", "completed", "partially_paid", "sucre:0:10;lait-poudre:1:4", 0, true, 72, ""},
  };
  for (const auto& o : orders) {
    Json s = order(c, "ctr_", o, products, customers);
    // Replaces the CMD reference set by order() before the record is stored, giving CTR-000501 for
    // the first.
    s["reference"] = "CTR-" + pad(o.number, 6);
    put(tx, c, "orders", s);
  }
}

// XAF cash: coins of 5 to 500 francs, notes of 500 to 10 000 francs.
Json xafDenominations() {
  // The value 500 exists as a coin and as a note, so the id includes the kind; the value alone
  // would give the same id twice.
  Json list = Json::array();
  for (int v : {5, 10, 25, 50, 100, 500})
    list.push_back(Json{{"id", "den_xaf_piece_" + std::to_string(v)}, {"value", v}, {"type", "coin"},
                        {"label", "Pièce de " + std::to_string(v) + " FCFA"}, {"currency_code", "XAF"}});
  for (int v : {500, 1000, 2000, 5000, 10000})
    list.push_back(Json{{"id", "den_xaf_billet_" + std::to_string(v)}, {"value", v}, {"type", "note"},
                        {"label", "Billet de " + std::to_string(v) + " FCFA"}, {"currency_code", "XAF"}});
  return list;
}

// ---- the generated company --------------------------------------------------------------------

constexpr const char* kBenchCompanyId = "cmp_bench";
constexpr const char* kBenchManagerEmail = "gerant@bench.demo";

// All counts start at zero, so a kind that isn't asked for is simply not generated.
struct Sizes {
  long products = 0, variants = 0, customers = 0, orders = 0;
};

// Reads text such as products=1000,variants=3000. Keys may come in any order, a repeated key keeps
// its last number, and an empty text asks for no more than the fixed records. Anything malformed
// throws with the faulty part quoted.
Sizes parseSizes(const std::string& text) {
  Sizes s;
  for (auto& item : split(text, ',')) {
    auto eq = item.find('=');
    const std::string key = item.substr(0, eq);
    // A part without an equals sign gets an empty value, which the check below turns down.
    const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
    char* end = nullptr;
    long n = std::strtol(value.c_str(), &end, 10);
    // Text left over after the number is refused, so 10k doesn't pass as 10. A number too large
    // for long is brought to the limit of the type by strtol and then fails the upper bound.
    if (value.empty() || *end != '\0' || n < 0 || n > 10'000'000)
      throw std::invalid_argument("--generate: « " + item + " » n'est pas de la forme clé=nombre");
    if (key == "products") s.products = n;
    else if (key == "variants") s.variants = n;
    else if (key == "customers") s.customers = n;
    else if (key == "orders") s.orders = n;
    else throw std::invalid_argument("--generate: clé inconnue « " + key + " » (products, variants, customers, orders)");
  }
  return s;
}

// Writes the benchmark company through one bulk writer: fixed records first, then collections,
// products, customers and orders. Orders draw on the variants and customers remembered from the
// earlier steps, so the loops cannot be swapped.
void generate(Tx& tx, const Sizes& sizes) {
  const std::string c = kBenchCompanyId;
  BulkWriter out(tx, c);
  std::mt19937 rng(20250101);
  // Gives a number from 0 to n - 1, and n must not be zero. The plain remainder gives the same
  // values with every standard library, which the standard distributions don't promise. Adding or
  // moving a call changes every value drawn after it.
  auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };

  out.add("companies", c,
          company(c, "Grossiste Bench", "grossiste-bench", "BENCH-001", "Catalogue généré pour les mesures.",
                  orderFlags(false, true, false), cashSettings(true)));
  out.add("users", "usr_bench_gerant",
          user(c, "usr_bench_gerant", "Gérant", "Bench", kBenchManagerEmail, "+237 600 00 00 00", "manager",
               Json::array({"*"})));
  const std::vector<std::string> shops = {"shop_bench_1", "shop_bench_2", "shop_bench_3"};
  for (std::size_t i = 0; i < shops.size(); ++i)
    out.add("shops", shops[i],
            shop(c, shops[i], "Dépôt " + std::to_string(i + 1), "depot-" + std::to_string(i + 1), "Dépôt généré"));
  out.add("treasury_accounts", "tra_bench_caisse",
          treasury(c, "tra_bench_caisse", nullptr, "Caisse", "cash", "571100"));
  out.add("treasury_accounts", "tra_bench_momo",
          treasury(c, "tra_bench_momo", nullptr, "Mobile Money", "mobile_money", "585100"));
  out.add("taxes", "tax_bench_tva", tax(c, "tax_bench_tva", "TVA 19,25 %", "TVA", 19.25, nullptr, true, 1, false));

  static const char* families[] = {"Alimentation", "Boissons", "Hygiène", "Maison", "Papeterie"};
  // Holds only the lowest collections, five families of three, so 15 ids. Products are filed under
  // these and never directly under a family.
  std::vector<std::string> leaves;
  for (int f = 0; f < 5; ++f) {
    const std::string top = "col_bench_" + std::to_string(f + 1);
    out.add("collections", top,
            Json{{"id", top}, {"company_id", c}, {"title", families[f]}, {"handle", "famille-" + std::to_string(f + 1)},
                 {"parent_collection_id", nullptr}, {"image_url", nullptr}, {"created_at", kSetUpAt},
                 {"updated_at", kSetUpAt}});
    for (int k = 0; k < 3; ++k) {
      const std::string id = top + "_" + std::to_string(k + 1);
      leaves.push_back(id);
      out.add("collections", id,
              Json{{"id", id}, {"company_id", c}, {"title", std::string(families[f]) + " " + std::to_string(k + 1)},
                   {"handle", "rayon-" + std::to_string(f + 1) + "-" + std::to_string(k + 1)},
                   {"parent_collection_id", top}, {"image_url", nullptr}, {"created_at", kSetUpAt},
                   {"updated_at", kSetUpAt}});
    }
  }

  static const char* nouns[] = {"Riz", "Huile", "Savon", "Sucre", "Farine", "Lait", "Café", "Thé", "Biscuits", "Jus",
                                "Eau", "Sel", "Tomate", "Sardines", "Pâtes", "Lessive", "Bougies", "Allumettes",
                                "Piles", "Cahier"};
  static const char* kinds[] = {"premium", "économique", "familial", "bio", "importé", "local", "mini", "maxi"};
  // What an order line needs to know of a variant, kept so that whole product records needn't stay
  // in memory.
  struct Sold {
    std::string product, variant, title;
    int price;
  };
  std::vector<Sold> sellable;
  // Shares the variants out evenly, with the remainder going to the first products: 10 variants
  // over 4 products give 3, 3, 2 and 2. With fewer variants than products the last ones get none.
  // Without products the count of variants has no effect.
  const long base = sizes.products ? sizes.variants / sizes.products : 0;
  const long extra = sizes.products ? sizes.variants % sizes.products : 0;
  for (long i = 0; i < sizes.products; ++i) {
    const std::string id = "prd_bench_" + std::to_string(i + 1);
    // The noun changes with each product and the adjective every 20, so the pairs repeat after
    // 160; the number at the end keeps the titles unique.
    const std::string title = std::string(nouns[i % 20]) + " " + kinds[(i / 20) % 8] + " n° " + std::to_string(i + 1);
    // Between 100 and 25,000 francs, in steps of 100.
    const int price = 100 * static_cast<int>(1 + pick(250));
    const std::int64_t at = kSetUpAt + i * 1000;
    const int n = imageNumber(static_cast<int>(i));
    // Eight digits, with four more for the variant to make twelve. The first variant of the first
    // product is 290000010001, which gets the check digit 5; the product itself ends in 0000.
    const std::string code = "29" + pad(i + 1, 6);
    const long count = base + (i < extra ? 1 : 0);
    Json variants = Json::array();
    for (long j = 0; j < count; ++j) {
      // Two variants in three follow their stock. Only those draw a quantity, from 0 to 59, so
      // changing this rule also changes the later random values.
      const bool follow = (i + j) % 3 != 0;
      const int stock = follow ? static_cast<int>(pick(60)) : 0;
      const std::string vid = "var_bench_" + std::to_string(i + 1) + "_" + std::to_string(j + 1);
      // Each further variant costs 250 francs more than the one before, starting from the
      // product's price.
      const int vprice = price + static_cast<int>(j) * 250;
      // A lone variant takes the same special name as in the demo companies.
      std::string vtitle = count == 1 ? "Default Title" : "Format " + std::to_string(j + 1);
      variants.push_back(Json{{"id", vid}, {"product_id", id}, {"company_id", c}, {"title", vtitle}, {"price", vprice},
                              {"sku", "BEN-" + pad(i + 1, 6) + "-" + pad(j + 1, 2)},
                              {"barcode", ean13(code + pad(j + 1, 4))}, {"options", Json::array({j})},
                              {"follow_stock", follow}, {"stock_quantity", follow ? Json(stock) : Json()},
                              {"quantity_alert", follow ? Json(5) : Json()}, {"position", j + 1},
                              {"service", nullptr}, {"created_at", at}, {"updated_at", at}});
      // Orders pick from the first 5,000 variants at most, which bounds the memory used however
      // large the catalogue is.
      if (sellable.size() < 5000) sellable.push_back({id, vid, title, vprice});
    }
    // Every seventh product is sold in one shop only, and that shop rotates: product index 0 goes
    // to the first, 7 to the second and 14 to the third. All others are sold in all three.
    Json shopIds = i % 7 == 0 ? Json::array({shops[i % 3]}) : Json(shops);
    Json p = {{"id", id}, {"company_id", c}, {"shop_id", shopIds.front()}, {"shop_ids", shopIds},
              {"collection_ids", Json::array({leaves[i % leaves.size()]})}, {"title", title},
              {"description", nullptr}, {"type", "physical"}, {"price", price}, {"currency", "XAF"},
              {"sku", "BEN-" + pad(i + 1, 6)}, {"barcode", ean13(code + "0000")}, {"is_active", true},
              {"medias", Json::array({{{"id", "med_bench_" + std::to_string(i + 1)}, {"thumb", thumbUrl(n)},
                                       {"url", jpegUrl(n)}, {"updated_at", at}}})},
              {"variants", std::move(variants)}, {"created_at", at}, {"updated_at", at}};
    out.add("products", id, p);
  }

  static const char* firstNames[] = {"Jean", "Marie", "Paul", "Awa", "Ibrahim", "Chantal", "Hervé", "Solange",
                                     "Thierry", "Aminatou", "Cyrille", "Brigitte"};
  static const char* lastNames[] = {"Mbarga", "Fotso", "Kamga", "Njoya", "Essomba", "Ekambi", "Tamba", "Onana",
                                    "Manga", "Wandji", "Ngassa", "Abena", "Atangana"};
  std::vector<Json> customers;
  for (long i = 0; i < sizes.customers; ++i) {
    const std::string id = "cus_bench_" + std::to_string(i + 1);
    // The first name changes with each customer and the last name every 12, giving 156 pairs
    // before they repeat. The full name below also gets the customer's number, so it stays unique.
    const std::string first = firstNames[i % 12], last = lastNames[(i / 12) % 13];
    // The number part of the phone starts at 10,000,000 and rises by one, so it keeps eight digits
    // up to the largest count that parseSizes accepts.
    Json cu = {{"id", id}, {"company_id", c}, {"first_name", first}, {"last_name", last},
               {"name", first + " " + last + " " + std::to_string(i + 1)},
               {"email", "client" + std::to_string(i + 1) + "@bench.demo"},
               {"phone", "+237 6" + pad(10'000'000 + i, 8)}, {"company_name", nullptr}, {"type", "individual"},
               {"created_at", kSetUpAt + i * kMinute}, {"updated_at", kSetUpAt + i * kMinute}};
    out.add("customers", id, cu);
    // Orders choose among the first 1,000 customers only, again to limit what is held in memory.
    if (customers.size() < 1000) customers.push_back(cu);
  }

  for (long i = 0; i < sizes.orders; ++i) {
    const std::string id = "ord_bench_" + std::to_string(i + 1);
    // The first order falls 60 days after the set-up and the others follow seven minutes apart, so
    // order number and date rise together.
    const std::int64_t at = kSetUpAt + 60 * kDay + i * 7 * kMinute;
    Json lines = Json::array();
    double subtotal = 0;
    // Without any variant to sell, the orders are still written, with no lines and an amount of 0.
    if (!sellable.empty()) {
      // One to three lines. The same variant may be drawn twice and then appears on two lines,
      // each with its own id.
      const std::size_t count = 1 + pick(3);
      for (std::size_t k = 0; k < count; ++k) {
        const Sold& s = sellable[pick(sellable.size())];
        const int quantity = 1 + static_cast<int>(pick(4));
        subtotal += static_cast<double>(s.price) * quantity;
        lines.push_back(Json{{"id", id + "-L" + std::to_string(k + 1)}, {"product_id", s.product},
                             {"variant_id", s.variant}, {"title", s.title}, {"price", s.price},
                             {"quantity", quantity}});
      }
    }
    Json customerId, customerName;
    // Every fourth order, starting with the first, has no customer; neither has any order when no
    // customers were generated. No random number is drawn in those cases.
    if (!customers.empty() && i % 4 != 0) {
      const Json& cu = customers[pick(customers.size())];
      customerId = cu["id"];
      customerName = cu["name"];
    }
    // The repeated entries set the proportions: out of five orders three are paid, one is partly
    // paid and one is unpaid.
    static const char* billing[] = {"paid", "paid", "paid", "partially_paid", "unpaid"};
    out.add("orders", id,
            Json{{"id", id}, {"company_id", c}, {"shop_id", shops[i % 3]}, {"customer_id", customerId},
                 {"customer_name", customerName}, {"reference", "BEN-" + pad(i + 1, 6)}, {"status", "completed"},
                 {"currency", "XAF"}, {"subtotal", subtotal}, {"discount_total", 0}, {"tax_total", 0},
                 {"amount", subtotal}, {"source", i % 2 ? "website" : "POS"}, {"billing_status", billing[i % 5]},
                 {"metadata", Json::object()}, {"products", lines}, {"created_at", at}, {"updated_at", at}});
  }
  // Has to follow the last record added, and still runs inside the transaction opened by
  // generateCompany.
  out.finish();
}

}  // namespace

// Both demo companies and the cash denominations are written in one transaction. The generated
// company, if asked for, comes after it in a transaction of its own. The denominations are stored
// by currency, not by company.
void seedDemo(Store& store, const Options& options) {
  store.transact([](Tx& tx) {
    seedAkwa(tx);
    seedCentre(tx);
    tx.setKv("denominations", "XAF", xafDenominations());
  });
  if (options.generate) generateCompany(store, *options.generate);
}

// A store that already holds the generated company keeps it: start-up and reset may both ask.
void generateCompany(Store& store, const std::string& wanted) {
  // Parsed before the transaction is opened, so a malformed request throws without any generated
  // record being written.
  const Sizes sizes = parseSizes(wanted);
  store.transact([&](Tx& tx) {
    // The company record alone tells whether the data is there. Asking again with other sizes
    // therefore changes nothing as long as that record exists.
    if (tx.get(kBenchCompanyId, "companies", kBenchCompanyId)) return;
    generate(tx, sizes);
  });
}

}  // namespace vorena::sim
