// Embedded pages (token check, one page per section, the navigation script) and product images.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <tuple>

#include "sim_fixture.hpp"

using namespace vorena::simtest;

namespace {



// The values are inserted without encoding, so tokens and company ids passed here must hold
// nothing but characters that are valid in a query.
std::string pageUrl(const std::string& path, const std::string& token, const std::string& company) {
  return path + "?shell=embedded&token=" + token + "&company_id=" + company;
}

// The JSON the page script renders from.
Json pageData(const std::string& html) {
  // A page without the data element gives null, whereas text that does not parse gives a discarded
  // value, for which is_null() is false. The refusal test can therefore tell missing data from
  // broken data. The first closing tag ends the text, so stored texts containing one must reach
  // the page escaped.
  const std::string open = "<script type=\"application/json\" id=\"vorena-page-data\">";
  auto from = html.find(open);
  if (from == std::string::npos) return Json();
  from += open.size();
  auto to = html.find("</script>", from);
  return Json::parse(html.substr(from, to - from), nullptr, false);
}

// Looks for the last script tag without attributes, which passes over the data element. When a
// fault has added its own script, that one comes last and is what gets returned.
std::string inlineScript(const std::string& html) {
  const std::string open = "<script>";
  auto from = html.rfind(open);
  if (from == std::string::npos) return {};
  from += open.size();
  return html.substr(from, html.find("</script>", from) - from);
}

struct Section {
  const char* path;
  const char* title;
};
// The expected sections. The path without its slash is also the key in the page data, and the
// number of entries is compared with the number of sections sent, so a new section must be added
// here too.
const std::vector<Section> kSections = {
    {"/dashboard", "Tableau de bord"}, {"/analytics", "Statistiques"},   {"/orders", "Commandes"},
    {"/customers", "Clients"},         {"/inbox", "Boîte de réception"}, {"/marketing", "Marketing"},
    {"/products", "Produits"},         {"/stocks", "Inventaire & Stock"}, {"/bills", "Dépenses"},
    {"/accounting", "Comptabilité"},   {"/settings", "Paramètres"},      {"/profile", "Mon compte"},
};

// A label that is not found gives a visible marker instead of an exception, so the failure message
// shows what was missing. Values are expected to be ready-made texts; a number would make get
// throw.
std::string statValue(const Json& section, const std::string& label) {
  for (const auto& s : section["stats"])
    if (s["label"] == label) return s["value"].get<std::string>();
  return "<absent>";
}

}  // namespace

TEST(PagesAuth, RefusesPagesWithoutALiveEmbeddedTokenOfTheCompany) {
  SimProcess sim;
  auto c = sim.client();
  const std::string valid = issueToken(c, "co-p", "u-pages", std::nullopt, "embed", "gerant@pages.demo");
  // A lifetime of 0 makes a token that is already expired. Its company and e-mail match the valid
  // one, so age is what gets it refused.
  const std::string expired = issueToken(c, "co-p", "u-old", 0, "embed", "gerant@pages.demo");
  const std::string access = issueToken(c, "co-p", "u-acc", 3600, "access");

  struct Case {
    const char* name;
    std::string url;
    int status;
    const char* text;
  };
  // Two kinds of refusal: 401 when the token is missing, unknown, expired or of the wrong kind,
  // and 403 when a live embedded token comes with another company or none.
  const std::vector<Case> cases = {
      {"no token", "/orders?shell=embedded&company_id=co-p", 401, "Session expirée"},
      {"unknown token", pageUrl("/orders", "emb_nope", "co-p"), 401, "Session expirée"},
      {"expired token", pageUrl("/dashboard", expired, "co-p"), 401, "Session expirée"},
      {"access token instead of embedded", pageUrl("/dashboard", access, "co-p"), 401, "Session expirée"},
      {"other company", pageUrl("/orders", valid, "co-other"), 403, "Accès refusé"},
      {"no company", "/orders?shell=embedded&token=" + valid, 403, "Accès refusé"},
      {"sub-path, unknown token", pageUrl("/orders/o-1", "emb_nope", "co-p"), 401, "Session expirée"},
  };
  for (const auto& k : cases) {
    auto r = c.Get(k.url.c_str());
    ASSERT_TRUE(r) << k.name;
    EXPECT_EQ(r->status, k.status) << k.name;
    EXPECT_NE(r->get_header_value("Content-Type").find("text/html"), std::string::npos) << k.name;
    EXPECT_NE(r->body.find(k.text), std::string::npos) << k.name;
    EXPECT_NE(r->body.find("lang=\"fr\""), std::string::npos) << k.name;
    EXPECT_TRUE(pageData(r->body).is_null()) << k.name << ": a refused page must not carry the company's data";
  }
  // The counterpart of the 403 cases: the same token and path succeed once the company is the
  // token's own.
  EXPECT_EQ(c.Get(pageUrl("/orders", valid, "co-p").c_str())->status, 200);
}

TEST(Pages, EveryListedPathAndSubPathAnswersWithItsTitleAndTheMessageScript) {
  SimProcess sim;
  auto c = sim.client();
  const std::string token = issueToken(c, "co-p", "u-pages", std::nullopt, "embed", "gerant@pages.demo");
  std::vector<std::pair<std::string, std::string>> paths;
  for (const auto& s : kSections) paths.emplace_back(s.path, s.title);
  // Sub-paths take the title of their section, whatever their depth: one has a single extra
  // segment, the other two.
  paths.emplace_back("/orders/ord-42", "Commandes");
  paths.emplace_back("/settings/taxes/edit", "Paramètres");

  for (const auto& [path, title] : paths) {
    auto r = c.Get(pageUrl(path, token, "co-p").c_str());
    ASSERT_TRUE(r) << path;
    ASSERT_EQ(r->status, 200) << path;
    EXPECT_NE(r->get_header_value("Content-Type").find("text/html"), std::string::npos) << path;
    // Framed by the app: never forbidden outright, and the app's origins are allowed.
    EXPECT_FALSE(r->has_header("X-Frame-Options")) << path;
    const std::string csp = r->get_header_value("Content-Security-Policy");
    EXPECT_NE(csp.find("frame-ancestors"), std::string::npos) << path;
    EXPECT_NE(csp.find("vorena://app"), std::string::npos) << path;
    EXPECT_NE(csp.find("http://localhost:*"), std::string::npos) << path;

    Json data = pageData(r->body);
    ASSERT_TRUE(data.is_object()) << path;
    // Takes the first path segment. In "/orders/ord-42" the second slash is at 7, so 6 characters
    // from position 1 give "orders". A plain "/orders" has no second slash, and the rest of the
    // text is taken.
    const std::string key = path.substr(1, path.find('/', 1) == std::string::npos ? std::string::npos : path.find('/', 1) - 1);
    EXPECT_EQ(data["sections"][key]["title"], title) << path;
    EXPECT_TRUE(data["sections"][key]["subtitle"].is_string()) << path;
    EXPECT_EQ(data["sections"].size(), kSections.size()) << "every section travels with the page for in-place navigation";
    // The heading is HTML, so "Inventaire & Stock" appears there with "&amp;", while the JSON
    // above holds the bare character. Replacing one occurrence is enough because no title has
    // more.
    std::string escapedTitle = title;
    if (auto amp = escapedTitle.find('&'); amp != std::string::npos) escapedTitle.replace(amp, 1, "&amp;");
    EXPECT_NE(r->body.find("<h1>" + escapedTitle + "</h1>"), std::string::npos) << path;

    const std::string script = inlineScript(r->body);
    // The texts the script needs to talk to the app: the message it listens for, the mark and type
    // of its own reports, and the calls that send them and update the address.
    for (const char* needle : {"vorena:embed:navigate", "'vorena-embed'", "type: 'page'", "window.parent.postMessage",
                               "history.pushState", "addEventListener('message'"})
      EXPECT_NE(script.find(needle), std::string::npos) << path << " lacks " << needle;
  }
  // One letter more than a listed path, with a valid token: paths must match by whole segment, not
  // by prefix.
  auto unlisted = c.Get(pageUrl("/dashboards", token, "co-p").c_str());
  ASSERT_TRUE(unlisted);
  EXPECT_EQ(unlisted->status, 404);
}

TEST(Pages, AFaultAddsItsScriptToTheNextPageOnly) {
  SimProcess sim;
  auto c = sim.client();
  const std::string token = issueToken(c, "co-p", "u-pages", std::nullopt, "embed", "gerant@pages.demo");
  Json fault = {{"path", "/orders"}, {"kind", "script"}, {"text", "window.top.location = '/piege';"}};
  ASSERT_EQ(c.Post("/__control/faults", fault.dump(), "application/json")->status, 200);
  // Loading a different page neither shows the fault nor uses it up; the next request for
  // "/orders" still gets it.
  EXPECT_EQ(c.Get(pageUrl("/dashboard", token, "co-p").c_str())->body.find("/piege"), std::string::npos);
  auto hostile = c.Get(pageUrl("/orders", token, "co-p").c_str());
  ASSERT_TRUE(hostile);
  // Equality, not mere presence: the injected text is the last plain script and stands in its
  // element unaltered.
  EXPECT_EQ(inlineScript(hostile->body), "window.top.location = '/piege';");
  EXPECT_TRUE(pageData(hostile->body).is_object());
  EXPECT_EQ(c.Get(pageUrl("/orders", token, "co-p").c_str())->body.find("/piege"), std::string::npos);
}

TEST(Pages, SectionsShowTheCompanysOwnNumbers) {
  SimProcess sim;
  auto c = sim.client();
  const std::string co = "co-num";
  putRecord(c, co, "companies", {{"id", co}, {"name", "Boutique Test"}, {"currency_code", "XAF"}});
  putRecord(c, co, "users", {{"id", "u-pages"}, {"name", "Awa Gérante"}, {"email", "gerant@pages.demo"}});
  // The three orders add up to 12500 + 2500 + 500 = 15500, so the partially paid one counts in
  // full towards the turnover, while the paid count is 2. Their dates put o2 first, then o3, then
  // o1, which differs from the order in which they are stored.
  putRecord(c, co, "orders", {{"id", "o1"}, {"reference", "CMD-1"}, {"amount", 12500}, {"billing_status", "paid"}, {"created_at", 1000}});
  putRecord(c, co, "orders", {{"id", "o2"}, {"reference", "CMD-2"}, {"amount", 2500}, {"billing_status", "paid"}, {"created_at", 3000}});
  putRecord(c, co, "orders", {{"id", "o3"}, {"reference", "CMD-3"}, {"amount", 500}, {"billing_status", "partially_paid"},
                              {"status", "pending"}, {"customer_name", "Jean <b>Dupont</b>"}, {"created_at", 2000}});
  putRecord(c, co, "customers", {{"id", "c1"}, {"name", "Jean Dupont"}});
  putRecord(c, co, "customers", {{"id", "c2"}, {"name", "Marie Ngo"}});
  // One variant for each stock state: v1 at 0 is out of stock, v2 at 2 is under its alert of 5, v3
  // at 40 is well above it, and v4 is not followed. That gives 4 variants, 3 followed, 1 low and 1
  // out; v1 is not counted as low too.
  putRecord(c, co, "products",
            {{"id", "p1"},
             {"title", "Savon"},
             {"variants",
              {{{"id", "v1"}, {"follow_stock", true}, {"stock_quantity", 0}},
               {{"id", "v2"}, {"follow_stock", true}, {"stock_quantity", 2}, {"quantity_alert", 5}},
               {{"id", "v3"}, {"follow_stock", true}, {"stock_quantity", 40}, {"quantity_alert", 5}},
               {{"id", "v4"}, {"follow_stock", false}}}}});
  // Belongs to another company. If it leaked in, the order count and the turnover below would both
  // be wrong.
  putRecord(c, "co-elsewhere", "orders", {{"id", "x1"}, {"amount", 999999}});
  const std::string token = issueToken(c, co, "u-pages", std::nullopt, "embed", "gerant@pages.demo");

  auto r = c.Get(pageUrl("/dashboard", token, co).c_str());
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  Json s = pageData(r->body)["sections"];
  EXPECT_EQ(s["dashboard"]["subtitle"], "Boutique Test");
  EXPECT_EQ(statValue(s["dashboard"], "Commandes"), "3");
  // The thousands separator is U+202F, a narrow no-break space, so an ordinary space would not
  // match.
  EXPECT_EQ(statValue(s["dashboard"], "Chiffre d'affaires"), "15\u202f500 FCFA");
  EXPECT_EQ(statValue(s["dashboard"], "Clients"), "2");
  EXPECT_EQ(s["orders"]["subtitle"], "3 commandes");
  EXPECT_EQ(statValue(s["orders"], "Payées"), "2");
  // o2 has no customer name, which is why its line shows the walk-in label.
  EXPECT_EQ(s["orders"]["lines"][0], "CMD-2 · Client de passage · 2\u202f500 FCFA") << "most recent first";
  EXPECT_EQ(s["orders"]["lines"][1], "CMD-3 · Jean <b>Dupont</b> · 500 FCFA");
  EXPECT_EQ(s["customers"]["subtitle"], "2 clients");
  EXPECT_EQ(s["products"]["subtitle"], "1 produit");
  EXPECT_EQ(statValue(s["products"], "Variantes"), "4");
  EXPECT_EQ(statValue(s["stocks"], "Articles suivis"), "3");
  EXPECT_EQ(statValue(s["stocks"], "Stock faible"), "1");
  EXPECT_EQ(statValue(s["stocks"], "En rupture"), "1");
  EXPECT_EQ(s["profile"]["subtitle"], "gerant@pages.demo");
  EXPECT_EQ(statValue(s["profile"], "Nom"), "Awa Gérante");
  // Store texts travel as data, never as markup.
  EXPECT_EQ(r->body.find("<b>Dupont</b>"), std::string::npos);
}

// Runs the page's own script under Node with the few browser objects it touches, then plays
// the parent's messages to it.
TEST(Pages, ScriptReportsItsPageAndFollowsNavigationFromTheParentOnly) {
  if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is needed to run the page script";
  SimProcess sim;
  auto c = sim.client();
  putRecord(c, "co-js", "customers", {{"id", "c1"}, {"name", "Jean Dupont"}});
  const std::string token = issueToken(c, "co-js", "u-pages", std::nullopt, "embed", "gerant@pages.demo");
  const std::string query = "?shell=embedded&token=" + token + "&company_id=co-js";
  auto r = c.Get(("/orders" + query).c_str());
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);

  const std::string html = r->body;
  // Takes the raw text rather than pageData's parsed value, because the script reads the element's
  // text and has to parse it itself.
  const std::string dataOpen = "<script type=\"application/json\" id=\"vorena-page-data\">";
  const auto dataFrom = html.find(dataOpen) + dataOpen.size();
  const std::string dataText = html.substr(dataFrom, html.find("</script>", dataFrom) - dataFrom);

  const std::string harness = R"JS(
const posted = [], pushed = [], listeners = {};
function element(tag) {
  return { tag, className: '', children: [], own: '',
    set textContent(v) { this.own = String(v); this.children = []; },
    get textContent() { return this.own + this.children.map(c => c.textContent).join('|'); },
    appendChild(c) { this.children.push(c); return c; } };
}
const content = element('main');
const dataNode = { textContent: DATA_TEXT };
const parent = { postMessage(msg, origin) { posted.push({ msg, origin }); } };
globalThis.document = { title: '', createElement: element, querySelectorAll: () => [],
  getElementById: id => id === 'content' ? content : id === 'vorena-page-data' ? dataNode : null };
globalThis.location = { pathname: '/orders', search: QUERY };
globalThis.history = { pushState(state, title, url) { pushed.push(url); location.pathname = url.split('?')[0]; } };
globalThis.window = { parent, addEventListener(type, fn) { (listeners[type] = listeners[type] || []).push(fn); } };
PAGE_SCRIPT
const texts = [];
const fire = (data, source) => { listeners.message.forEach(fn => fn({ data, source })); texts.push(content.textContent); };
fire({ type: 'vorena:embed:navigate', path: '/customers' }, parent);
fire({ type: 'vorena:embed:navigate', path: '/products' }, {});
fire({ type: 'something-else', path: '/bills' }, parent);
fire({ type: 'vorena:embed:navigate', path: 42 }, parent);
fire({ type: 'vorena:embed:navigate', path: '/stocks/v-9' }, parent);
location.pathname = '/customers';
listeners.popstate.forEach(fn => fn({}));
console.log(JSON.stringify({ posted, pushed, texts, title: document.title, after: content.textContent }));
)JS";
  std::string js = harness;
  // Replaces the first occurrence only, in the order of the calls below. The script goes in last,
  // so its own text is not searched for the other placeholders.
  auto replace = [&js](const std::string& what, const std::string& with) { js.replace(js.find(what), what.size(), with); };
  // Dumping a Json string gives a quoted and escaped literal that JavaScript can read, whatever
  // quotes or line breaks the text holds.
  replace("DATA_TEXT", Json(dataText).dump());
  replace("QUERY", Json(query).dump());
  replace("PAGE_SCRIPT", inlineScript(html));

  // The port in the name keeps simulators running at the same time from overwriting each other's
  // file.
  const auto file = std::filesystem::temp_directory_path() / ("vorena-page-" + std::to_string(sim.port()) + ".js");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before Node opens it.
  std::ofstream(file) << js;
  std::string output;
  // Node's error output is merged in, so an exception in the page script shows up in the failure
  // message.
  FILE* p = popen(("node " + file.string() + " 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) output.append(buf, n);
  const int rc = pclose(p);
  // Removed before the exit code is asserted, so that a failing script does not leave its file
  // behind.
  std::filesystem::remove(file);
  ASSERT_EQ(rc, 0) << output;
  Json out = Json::parse(output, nullptr, false);
  // The output must be a single JSON object: anything else printed by the page script would make
  // the parse fail.
  ASSERT_TRUE(out.is_object()) << output;

  // Load, /customers, /stocks/v-9 and the history step back: one report each, to any origin.
  std::vector<std::tuple<std::string, std::string, std::string>> expected = {
      {"/orders", "Commandes", "0 commande"},
      {"/customers", "Clients", "1 client"},
      {"/stocks/v-9", "Inventaire & Stock", "0 article suivi"},
      {"/customers", "Clients", "1 client"},
  };
  // Loading, five messages and one history step make seven events, but four reports are expected:
  // the three invalid messages must stay silent. The count is asserted first because the loop
  // indexes the array.
  ASSERT_EQ(out["posted"].size(), expected.size()) << output;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Json& m = out["posted"][i]["msg"];
    EXPECT_EQ(m["source"], "vorena-embed") << i;
    EXPECT_EQ(m["type"], "page") << i;
    EXPECT_EQ(m["path"], std::get<0>(expected[i])) << i;
    EXPECT_EQ(m["title"], std::get<1>(expected[i])) << i;
    EXPECT_EQ(m["subtitle"], std::get<2>(expected[i])) << i;
    EXPECT_EQ(out["posted"][i]["origin"], "*") << i;
  }
  // The address follows without a reload and keeps its query; the history step back pushes nothing.
  EXPECT_EQ(out["pushed"], Json::array({"/customers" + query, "/stocks/v-9" + query}));
  const std::string afterCustomers = out["texts"][0].get<std::string>();
  EXPECT_NE(afterCustomers.find("Jean Dupont"), std::string::npos) << afterCustomers;
  EXPECT_EQ(out["texts"][1], out["texts"][0]) << "a message from another window was followed";
  EXPECT_EQ(out["texts"][2], out["texts"][0]) << "another message type was followed";
  EXPECT_EQ(out["texts"][3], out["texts"][0]) << "a navigation without a path text was followed";
  // The extra path segment names an item, and the section has to show its id.
  EXPECT_NE(out["texts"][4].get<std::string>().find("Élément : v-9"), std::string::npos) << out["texts"][4];
  EXPECT_EQ(out["title"], "Clients · Vorena");
}

namespace {

// PNG stores its numbers with the high byte first: 00 00 01 02 is 258. Each char goes through
// uint8_t before widening, since a negative one would otherwise set all the upper bits. The caller
// makes sure that four bytes are available.
std::uint32_t be32(const std::string& s, std::size_t at) {
  return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint32_t(std::uint8_t(s[at + 3]));
}
// The same for the RIFF header of a WebP file, which has the low byte first: 02 01 00 00 is 258.
std::uint32_t le32(const std::string& s, std::size_t at) {
  return std::uint32_t(std::uint8_t(s[at])) | (std::uint32_t(std::uint8_t(s[at + 1])) << 8) |
         (std::uint32_t(std::uint8_t(s[at + 2])) << 16) | (std::uint32_t(std::uint8_t(s[at + 3])) << 24);
}

// On success, error is empty and rgb holds three bytes per pixel, row after row. On failure, the
// other fields may be partly filled, so callers look at error first.
struct Pixels {
  int width = 0, height = 0;
  std::string rgb;
  std::string error;
};

// Reads an 8-bit RGB PNG without interlace whose rows use no filter, checking every chunk's CRC.
Pixels decodePng(const std::string& png) {
  Pixels px;
  if (png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return px.error = "no PNG signature", px;
  std::string idat;
  bool ended = false;
  // A chunk has 12 bytes around its data: length, type and CRC, four each. The condition makes
  // sure they are there before the length is read.
  for (std::size_t at = 8; at + 12 <= png.size() && !ended;) {
    const std::uint32_t len = be32(png, at);
    const std::string type = png.substr(at + 4, 4);
    // The length comes from the file, so it is checked against the size before the CRC and the
    // data are read.
    if (at + 12 + len > png.size()) return px.error = "truncated chunk " + type, px;
    const std::uint32_t crc = be32(png, at + 8 + len);
    // The CRC covers the type and the data but not the length, hence the start at + 4 and the
    // count len + 4.
    if (crc != crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), len + 4)) return px.error = "bad CRC in " + type, px;
    if (type == "IHDR") {
      px.width = static_cast<int>(be32(png, at + 8));
      px.height = static_cast<int>(be32(png, at + 12));
      // With the data starting at + 8, these are bit depth 8, colour type 2 (RGB) and interlace 0.
      // The size computed below holds for this layout alone.
      if (png[at + 16] != 8 || png[at + 17] != 2 || png[at + 20] != 0) return px.error = "not 8-bit RGB", px;
    } else if (type == "IDAT") {
      // The compressed stream may be split over several chunks, so it is joined here and inflated
      // once at the end.
      idat += png.substr(at + 8, len);
    } else if (type == "IEND") {
      ended = true;
    }
    at += 12 + len;
  }
  if (!ended) return px.error = "no IEND", px;
  // Each row has one filter byte before its pixels: a 64 by 64 image would take 64 * (64 * 3 + 1)
  // = 12352 bytes.
  uLongf rawSize = static_cast<uLongf>(px.height) * (px.width * 3 + 1);
  std::string raw(rawSize, '\0');
  // uncompress fails when the data needs more room than this, and sets rawSize to what it wrote,
  // so the comparison catches an image that is too short.
  if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawSize, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK ||
      rawSize != raw.size())
    return px.error = "IDAT does not inflate to the image size", px;
  for (int y = 0; y < px.height; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * (px.width * 3 + 1);
    if (raw[row] != 0) return px.error = "row filter other than none", px;
    px.rgb += raw.substr(row + 1, static_cast<std::size_t>(px.width) * 3);
  }
  return px;
}

}  // namespace

TEST(PagesImages, ServesRealPngJpegAndWebpFilesWithTheirTypes) {
  SimProcess sim;
  auto c = sim.client();
  struct Case {
    std::string name;
    std::string type;
  };
  std::vector<Case> cases;
  // The first number, one in between and the last one served. Thumbnails are PNG, full images are
  // JPEG and WebP.
  for (int n : {1, 7, 40}) {
    cases.push_back({"thumb-" + std::to_string(n) + ".png", "image/png"});
    cases.push_back({"full-" + std::to_string(n) + ".jpg", "image/jpeg"});
    cases.push_back({"full-" + std::to_string(n) + ".webp", "image/webp"});
  }
  for (const auto& k : cases) {
    auto r = c.Get(("/media/products/" + k.name).c_str());
    ASSERT_TRUE(r) << k.name;
    ASSERT_EQ(r->status, 200) << k.name;
    EXPECT_EQ(r->get_header_value("Content-Type"), k.type) << k.name;
    const std::string& b = r->body;
    // Guarantees that the header offsets read below lie inside the body.
    ASSERT_GT(b.size(), 32u) << k.name;
    if (k.type == "image/png") {
      Pixels px = decodePng(b);
      EXPECT_EQ(px.error, "") << k.name;
      EXPECT_GT(px.width, 0) << k.name;
      EXPECT_EQ(px.width, px.height) << k.name;
    } else if (k.type == "image/jpeg") {
      EXPECT_EQ(b.substr(0, 3), "\xFF\xD8\xFF") << k.name;  // SOI then a marker
      EXPECT_EQ(b.substr(b.size() - 2), "\xFF\xD9") << k.name;  // EOI
    } else {
      EXPECT_EQ(b.substr(0, 4), "RIFF") << k.name;
      // The RIFF size leaves out the first 8 bytes, the tag and the size itself: a file of 1000
      // bytes stores 992.
      EXPECT_EQ(le32(b, 4), b.size() - 8) << k.name;
      EXPECT_EQ(b.substr(8, 4), "WEBP") << k.name;
      // The fourth character is left open, because it tells the lossy, lossless and extended forms
      // of WebP apart.
      EXPECT_EQ(b.substr(12, 3), "VP8") << k.name;
    }
    // Rendered once: a second request gets the very same bytes.
    auto again = c.Get(("/media/products/" + k.name).c_str());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->body, b) << k.name;
  }
}

TEST(PagesImages, EachNumberHasItsOwnColourAndOtherNamesAreAbsent) {
  SimProcess sim;
  auto c = sim.client();
  std::set<std::string> centres;
  for (int n = 1; n <= 40; ++n) {
    auto r = c.Get(("/media/products/thumb-" + std::to_string(n) + ".png").c_str());
    ASSERT_TRUE(r && r->status == 200) << n;
    Pixels px = decodePng(r->body);
    ASSERT_EQ(px.error, "") << n;
    // Byte offset of the middle pixel; the next one lies in the same row, a fifth of the width
    // from the left. For 100 by 100 they are (50 * 100 + 50) * 3 = 15150 and (50 * 100 + 20) * 3 =
    // 15060.
    const std::size_t centre = (static_cast<std::size_t>(px.height / 2) * px.width + px.width / 2) * 3;
    const std::size_t edge = (static_cast<std::size_t>(px.height / 2) * px.width + px.width / 5) * 3;
    EXPECT_NE(px.rgb.substr(centre, 3), px.rgb.substr(edge, 3)) << "thumb " << n << " is a flat fill";
    // insert reports false for a value already in the set, so two thumbnails with the same colour
    // at the edge point fail.
    EXPECT_TRUE(centres.insert(px.rgb.substr(edge, 3)).second) << "thumb " << n << " repeats another colour";
  }
  // Numbers just outside 1 to 40, a leading zero, no number, an extension that belongs to the
  // other kind of image, and a trailing suffix: names have to match exactly.
  for (const char* name : {"thumb-0.png", "thumb-41.png", "full-41.jpg", "full-0.webp", "thumb-01.png", "thumb-1.jpg",
                           "thumb-1.webp", "full-1.png", "full-1.jpeg", "thumb-.png", "logo.png", "thumb-1.png.bak"}) {
    auto r = c.Get((std::string("/media/products/") + name).c_str());
    ASSERT_TRUE(r) << name;
    EXPECT_EQ(r->status, 404) << name;
    EXPECT_EQ(r->get_header_value("Content-Type").find("image/"), std::string::npos) << name;
  }
}
