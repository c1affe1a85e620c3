// The platform's own web pages as the app frames them (one simple page per back-office
// section, authorised by an embedded token in the address) and the product pictures.
#include <algorithm>
#include <cmath>

#include "sim/admin_values.hpp"
#include "base/text.hpp"
#include "sim/context.hpp"
#include "sim/images_render.hpp"

namespace vorena::sim {

namespace {

// Answers HTTP requests for the French back-office pages and the product pictures. A page request
// matches a route built from the section table; servePage then checks the embed token, then its
// company, and has sectionsFor compute all sections from the store at once. The result travels
// inside the page as JSON, and the script draws any section from it without asking the server
// again, so the figures stay those of the moment of loading. The table's keys feed the route, the
// links and the titles, and each key also needs its own section call in sectionsFor.
struct SectionDef {
  const char* key;
  const char* title;
};

// The order here is the order of the navigation links. Keys go unescaped into the route pattern
// and into HTML attributes, so they must stay plain letters; titles are escaped where they are
// printed.
const SectionDef kSections[] = {
    {"dashboard", "Tableau de bord"}, {"analytics", "Statistiques"},   {"orders", "Commandes"},
    {"customers", "Clients"},         {"inbox", "Boîte de réception"}, {"marketing", "Marketing"},
    {"products", "Produits"},         {"stocks", "Inventaire & Stock"}, {"bills", "Dépenses"},
    {"accounting", "Comptabilité"},   {"settings", "Paramètres"},      {"profile", "Mon compte"},
};

// Grouped by thousands with the narrow no-break space French uses.
std::string grouped(double value) {
  // The sign is set aside and put back at the end, so the loop below counts digits only and a
  // minus never shifts the groups of three.
  const bool negative = value < 0;
  auto whole = static_cast<long long>(std::llround(std::fabs(value)));
  std::string digits = std::to_string(whole), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // Counts what is left to the end of the number, not what has been written. For 1234567 a space
    // goes in when 6 and then 3 digits remain, giving 1 234 567; the test on i keeps 123 from
    // starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += "\u202f";
    out.push_back(digits[i]);
  }
  return negative ? "-" + out : out;
}

// French keeps the singular for zero as well as one, hence the test for more than one: 0 commande,
// 1 commande, 2 commandes.
std::string plural(std::size_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n > 1 ? many : one);
}

Json stat(const std::string& label, const std::string& value) { return Json{{"label", label}, {"value", value}}; }

// What each section shows, from the company's records in the store.
Json sectionsFor(Tx& tx, const std::string& company, const std::string& userId, const std::string& email) {
  // Each list is read in full through the caller's transaction, and the totals below are counted
  // in memory, once for all sections.
  auto orders = tx.list(company, "orders");
  auto customers = tx.list(company, "customers");
  auto products = tx.list(company, "products");
  auto collections = tx.list(company, "collections");
  auto discounts = tx.list(company, "discounts");
  auto payments = tx.list(company, "payments");
  auto accounts = tx.list(company, "treasury_accounts");
  auto taxes = tx.list(company, "taxes");
  auto shops = tx.list(company, "shops");
  auto users = tx.list(company, "users");
  // A company's own record is filed under its own id, so the same value serves as owner and as
  // record id.
  auto companyRecord = tx.get(company, "companies", company);
  auto user = tx.get(company, "users", userId);

  const std::string companyName = companyRecord && !textOf(*companyRecord, "name").empty() ? textOf(*companyRecord, "name")
                                                                                          : "Votre entreprise";
  std::string currency = companyRecord ? upperAscii(textOf(*companyRecord, "currency_code")) : "";
  // Both CFA franc codes are shown as FCFA, as is a company with no currency or no record; another
  // code is printed as it stands, in capitals.
  if (currency.empty() || currency == "XAF" || currency == "XOF") currency = "FCFA";
  auto money = [&](double v) { return grouped(v) + " " + currency; };

  double sales = 0;
  std::size_t paid = 0, pending = 0;
  for (const auto& o : orders) {
    // The test is on the key, not its value: total is read only when the record has no amount key
    // at all. The order lines further down use the same choice, so a line and the sum agree.
    sales += o.contains("amount") ? amountOf(o, "amount") : amountOf(o, "total");
    if (textOf(o, "billing_status") == "paid") ++paid;
    // An order without a status counts as pending, which feeds both the orders and the inbox
    // sections.
    if (textOf(o, "status") == "pending" || textOf(o, "status").empty()) ++pending;
  }
  double received = 0;
  for (const auto& p : payments) received += amountOf(p, "amount");

  std::size_t variants = 0, followed = 0, low = 0, out = 0;
  for (const auto& p : products) {
    if (!p.contains("variants") || !p["variants"].is_array()) continue;
    for (const auto& v : p["variants"]) {
      ++variants;
      // A variant whose stock is not followed still counts as a variant, but can be neither low
      // nor out of stock.
      if (!v.value("follow_stock", false)) continue;
      ++followed;
      double qty = amountOf(v, "stock_quantity");
      // Out and low exclude each other. With an alert at 5, a quantity of 0 is out, 3 and 5 are
      // low and 6 is neither; without an alert level a variant is never low.
      if (qty <= 0) ++out;
      else if (v.contains("quantity_alert") && qty <= amountOf(v, "quantity_alert")) ++low;
    }
  }
  // A discount that doesn't say it is active is left out, while one without a public status is
  // taken as published.
  std::size_t activeDiscounts = std::count_if(discounts.begin(), discounts.end(), [](const Json& d) {
    return d.value("active", false) && d.value("public_status", "published") == "published";
  });

  // Turns at most the first five rows into text with the given function, so the caller's order
  // decides which rows appear.
  auto firstLines = [](const std::vector<Json>& rows, auto line) {
    Json lines = Json::array();
    for (std::size_t i = 0; i < rows.size() && i < 5; ++i) lines.push_back(line(rows[i]));
    return lines;
  };
  std::vector<Json> recent = orders;
  // Newest first, so that firstLines picks the latest orders. A creation date that cannot be read
  // counts as 0 and sinks to the end.
  std::sort(recent.begin(), recent.end(), [](const Json& a, const Json& b) {
    return timeMsOf(a.value("created_at", Json())).value_or(0) > timeMsOf(b.value("created_at", Json())).value_or(0);
  });

  Json s = Json::object();
  // Files one section under its key and takes the title from the section table; a key absent from
  // the table would get an empty title. Lines default to an empty array because the script reads
  // their length without checking that they exist.
  auto section = [&](const char* key, const std::string& subtitle, Json stats, Json lines = Json::array()) {
    const char* title = "";
    for (const auto& d : kSections)
      if (std::string(d.key) == key) title = d.title;
    s[key] = Json{{"title", title}, {"subtitle", subtitle}, {"stats", std::move(stats)}, {"lines", std::move(lines)}};
  };

  section("dashboard", companyName,
          {stat("Commandes", std::to_string(orders.size())), stat("Chiffre d'affaires", money(sales)),
           stat("Clients", std::to_string(customers.size())), stat("Produits", std::to_string(products.size()))});
  // The average basket is sales divided by the number of orders, with 0 used for a company without
  // orders to avoid dividing by zero.
  section("analytics", "Ventes cumulées : " + money(sales),
          {stat("Ventes", std::to_string(orders.size())),
           stat("Panier moyen", money(orders.empty() ? 0 : sales / static_cast<double>(orders.size()))),
           stat("Encaissements", std::to_string(payments.size())), stat("Montant encaissé", money(received))});
  section("orders", plural(orders.size(), "commande", "commandes"),
          {stat("Commandes", std::to_string(orders.size())), stat("Payées", std::to_string(paid)),
           stat("En attente", std::to_string(pending))},
          firstLines(recent, [&](const Json& o) {
            std::string ref = textOf(o, "reference").empty() ? textOf(o, "id") : textOf(o, "reference");
            std::string who = textOf(o, "customer_name").empty() ? "Client de passage" : textOf(o, "customer_name");
            return ref + " · " + who + " · " + money(o.contains("amount") ? amountOf(o, "amount") : amountOf(o, "total"));
          }));
  section("customers", plural(customers.size(), "client", "clients"), {stat("Clients", std::to_string(customers.size()))},
          firstLines(customers, [](const Json& c) {
            std::string name = textOf(c, "name");
            if (name.empty()) name = (textOf(c, "first_name") + " " + textOf(c, "last_name"));
            if (!textOf(c, "phone").empty()) name += " · " + textOf(c, "phone");
            return name;
          }));
  // The unread count is a fixed zero; the orders to handle reuse the pending count made above.
  section("inbox", "Aucun nouveau message",
          {stat("Messages non lus", "0"), stat("Commandes à traiter", std::to_string(pending))});
  section("marketing", plural(discounts.size(), "remise", "remises"),
          {stat("Remises", std::to_string(discounts.size())), stat("Remises actives", std::to_string(activeDiscounts))},
          firstLines(discounts, [](const Json& d) {
            return textOf(d, "title").empty() ? textOf(d, "code") : textOf(d, "title");
          }));
  section("products", plural(products.size(), "produit", "produits"),
          {stat("Produits", std::to_string(products.size())), stat("Variantes", std::to_string(variants)),
           stat("Collections", std::to_string(collections.size()))});
  section("stocks", plural(followed, "article suivi", "articles suivis"),
          {stat("Articles suivis", std::to_string(followed)), stat("Stock faible", std::to_string(low)),
           stat("En rupture", std::to_string(out))});
  section("bills", "Aucune dépense enregistrée",
          {stat("Dépenses", money(0)), stat("Comptes de trésorerie", std::to_string(accounts.size()))});
  section("accounting", plural(accounts.size(), "compte de trésorerie", "comptes de trésorerie"),
          {stat("Encaissements", std::to_string(payments.size())), stat("Montant encaissé", money(received)),
           stat("Taxes", std::to_string(taxes.size()))},
          firstLines(accounts, [](const Json& a) {
            std::string label = textOf(a, "label").empty() ? textOf(a, "name") : textOf(a, "label");
            return textOf(a, "type").empty() ? label : label + " · " + textOf(a, "type");
          }));
  section("settings", companyName,
          {stat("Boutiques", std::to_string(shops.size())), stat("Utilisateurs", std::to_string(users.size())),
           stat("Taxes", std::to_string(taxes.size()))},
          firstLines(shops, [](const Json& sh) { return textOf(sh, "name"); }));
  std::string userName = user ? textOf(*user, "name") : "";
  // The split names are used only when the user exists but has no full name. Without a user the
  // name stays empty and the profile shows a dash.
  if (userName.empty() && user) userName = textOf(*user, "first_name") + " " + textOf(*user, "last_name");
  section("profile", email.empty() ? companyName : email,
          {stat("Nom", userName.empty() ? "—" : userName), stat("E-mail", email.empty() ? "—" : email),
           stat("Entreprise", companyName)});
  return s;
}

const char* kStyle = R"CSS(
*{box-sizing:border-box}body{margin:0;font-family:system-ui,-apple-system,"Segoe UI",sans-serif;background:#f8fafc;color:#0f172a}
nav{display:flex;flex-wrap:wrap;gap:4px;padding:8px 16px;background:#0f172a}nav a{color:#e2e8f0;text-decoration:none;padding:4px 8px;border-radius:6px;font-size:14px}
nav a.on{background:#334155}main{padding:24px;max-width:960px}h1{margin:0 0 4px;font-size:24px}.sub{margin:0 0 20px;color:#64748b}
.stats{display:grid;grid-template-columns:repeat(auto-fill,minmax(180px,1fr));gap:12px;margin-bottom:20px}
.stat{background:#fff;border:1px solid #e2e8f0;border-radius:10px;padding:14px}.stat span{display:block;color:#64748b;font-size:13px}
.stat strong{font-size:22px}ul{background:#fff;border:1px solid #e2e8f0;border-radius:10px;padding:8px 24px;list-style:disc}
li{padding:4px 0}.detail{color:#475569;font-size:14px}.err{max-width:520px;margin:80px auto;background:#fff;border:1px solid #fecaca;border-radius:12px;padding:24px}
.err h1{color:#b91c1c}
)CSS";

// Renders a section, follows "vorena:embed:navigate" from the parent without reloading, and
// reports each page shown to the parent.
const char* kScript = R"JS(
(function () {
  var data = JSON.parse(document.getElementById('vorena-page-data').textContent);
  var root = document.getElementById('content');
  function keyOf(path) {
    var seg = String(path).split(/[?#]/)[0].split('/')[1] || '';
    return Object.prototype.hasOwnProperty.call(data.sections, seg) ? seg : null;
  }
  function add(parent, tag, cls, text) {
    var el = document.createElement(tag);
    if (cls) el.className = cls;
    if (text !== undefined) el.textContent = text;
    parent.appendChild(el);
    return el;
  }
  function render(path) {
    var key = keyOf(path);
    var s = key ? data.sections[key] : { title: 'Page introuvable', subtitle: 'Cette page n\u2019existe pas.', stats: [], lines: [] };
    root.textContent = '';
    add(root, 'h1', '', s.title);
    add(root, 'p', 'sub', s.subtitle);
    if (s.stats.length) {
      var grid = add(root, 'div', 'stats');
      s.stats.forEach(function (st) {
        var box = add(grid, 'div', 'stat');
        add(box, 'span', '', st.label);
        add(box, 'strong', '', st.value);
      });
    }
    if (s.lines.length) {
      var list = add(root, 'ul');
      s.lines.forEach(function (l) { add(list, 'li', '', l); });
    }
    var rest = key ? String(path).split(/[?#]/)[0].slice(key.length + 1).replace(/^\/+/, '') : '';
    if (rest) add(root, 'p', 'detail', 'Élément : ' + decodeURIComponent(rest));
    var links = document.querySelectorAll('nav a');
    for (var i = 0; i < links.length; i++) links[i].className = links[i].getAttribute('data-key') === key ? 'on' : '';
    document.title = s.title + ' · Vorena';
    return s;
  }
  function report(path, s) {
    window.parent.postMessage({ source: 'vorena-embed', type: 'page', path: path, title: s.title, subtitle: s.subtitle }, '*');
  }
  function show(path, push) {
    var s = render(path);
    if (push) history.pushState({ path: path }, '', path + location.search);
    report(path, s);
  }
  window.addEventListener('message', function (event) {
    if (event.source !== window.parent) return;
    var msg = event.data;
    if (typeof msg === 'string') { try { msg = JSON.parse(msg); } catch (e) { return; } }
    if (!msg || msg.type !== 'vorena:embed:navigate' || typeof msg.path !== 'string' || msg.path.charAt(0) !== '/') return;
    show(msg.path, msg.path !== location.pathname);
  });
  window.addEventListener('popstate', function () { show(location.pathname, false); });
  var links = document.querySelectorAll('nav a');
  for (var i = 0; i < links.length; i++) {
    links[i].addEventListener('click', function (event) {
      event.preventDefault();
      show(this.getAttribute('data-path'), true);
    });
  }
  show(location.pathname, false);
})();
)JS";

// Every HTML answer goes out through here, error pages included, so the headers below cover them
// all.
void sendHtml(httplib::Response& res, int status, const std::string& html) {
  res.status = status;
  // Framed by the app (its own scheme, or the dev server); the token in the address must not be cached.
  res.set_header("Content-Security-Policy",
                 "frame-ancestors 'self' vorena://app http://localhost:* http://127.0.0.1:*");
  res.set_header("Cache-Control", "no-store");
  // The address carries the token in its query, and this header keeps browsers from passing that
  // address on as the referrer.
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_content(html, "text/html; charset=utf-8");
}

// Escapes both texts itself, so callers pass plain text. The page has neither navigation nor
// script.
void sendErrorPage(httplib::Response& res, int status, const std::string& title, const std::string& text) {
  sendHtml(res, status,
           "<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\"><title>" + htmlEscape(title) +
               "</title><style>" + kStyle + "</style></head><body><div class=\"err\"><h1>" + htmlEscape(title) + "</h1><p>" +
               htmlEscape(text) + "</p></div></body></html>");
}

void servePage(Context& ctx, const httplib::Request& req, httplib::Response& res) {
  // The route lets through only keys of the section table, so this one is expected among the
  // sections below.
  const std::string key = req.matches[1];
  const std::string token = req.get_param_value("token");
  const std::string companyId = req.get_param_value("company_id");
  // An empty token is turned down without opening a transaction. Both an absent and a refused
  // token end in the same 401 page.
  auto record = token.empty() ? std::nullopt : ctx.store.transact([&](Tx& tx) { return liveToken(tx, "embed", token); });
  if (!record)
    return sendErrorPage(res, 401, "Session expirée",
                         "Votre session a expiré ou n'est pas valide. Rouvrez cette page depuis l'application.");
  // The address names a company too, and it must be the one the token was issued for. This has to
  // come before sectionsFor, which reads whatever company it is given.
  if (textOf(*record, "company_id") != companyId)
    return sendErrorPage(res, 403, "Accès refusé", "Cette page n'appartient pas à l'entreprise de votre session.");

  Json sections = ctx.store.transact(
      [&](Tx& tx) { return sectionsFor(tx, companyId, textOf(*record, "user_id"), textOf(*record, "email")); });
  const Json& current = sections[key];
  // The app draws its own frame around an embedded page, so the navigation is left out.
  const bool embedded = req.get_param_value("shell") == "embedded";

  // Rebuilds the query from three known parameters only, so each navigation link keeps the session
  // and anything else in the address is dropped. Values are percent-encoded again because the
  // server hands them over decoded.
  std::string query;
  for (const char* name : {"shell", "token", "company_id"})
    if (req.has_param(name))
      query += std::string(query.empty() ? "?" : "&") + name + "=" + text::percentEncode(req.get_param_value(name));

  // The link itself holds the query and works without the script. The script uses data-path, which
  // has no query, and data-key to mark the current link.
  std::string nav;
  if (!embedded) {
    nav = "<nav>";
    for (const auto& d : kSections)
      nav += std::string("<a href=\"/") + d.key + htmlEscape(query) + "\" data-path=\"/" + d.key + "\" data-key=\"" + d.key +
             "\">" + htmlEscape(d.title) + "</a>";
    nav += "</nav>";
  }
  // Inside a script element only "</" can end it early.
  std::string payload = Json{{"sections", sections}}.dump();
  // JSON reads \/ as a plain slash, so the script gets the original text back. The search resumes
  // three characters on, just past the replacement.
  for (std::size_t at = payload.find("</"); at != std::string::npos; at = payload.find("</", at + 3)) payload.replace(at, 2, "<\\/");
  // A hostile page for the tests: the script a fault carries runs as the platform's own.
  std::string injected;
  if (auto fault = ctx.faults.take(req.method, req.path, {"script"})) injected = "<script>" + fault->text + "</script>";

  // The title and subtitle are written by the server, then the script redraws the whole main
  // element. The JSON element must come before the script, which looks it up as soon as it runs.
  sendHtml(res, 200,
           "<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
           "content=\"width=device-width,initial-scale=1\"><title>" +
               htmlEscape(current["title"].get<std::string>()) + " · Vorena</title><style>" + kStyle +
               "</style></head><body>" + nav + "<main id=\"content\"><h1>" + htmlEscape(current["title"].get<std::string>()) +
               "</h1><p class=\"sub\">" + htmlEscape(current["subtitle"].get<std::string>()) +
               "</p></main><script type=\"application/json\" id=\"vorena-page-data\">" + payload + "</script><script>" +
               kScript + "</script>" + injected + "</body></html>");
}

}  // namespace

// Both routes are set up here. The page handler keeps a reference to the context, which must
// outlive the server.
void registerPages(httplib::Server& http, Context& ctx) {
  std::string alternatives;
  for (const auto& d : kSections) alternatives += (alternatives.empty() ? "" : "|") + std::string(d.key);
  // The first group is the section key and the optional second one the rest of the path:
  // /orders/ord_1001 opens orders, and the script shows ord_1001 as the element.
  http.Get("/(" + alternatives + ")(/.*)?",
           [&ctx](const httplib::Request& req, httplib::Response& res) { servePage(ctx, req, res); });

  // Pictures need no token, and unlike the pages they may be cached by anyone for a day (86,400
  // seconds).
  http.Get(R"(/media/products/([^/]+))", [](const httplib::Request& req, httplib::Response& res) {
    auto image = productImage(req.matches[1]);
    if (!image) return sendMessage(res, 404, "Image introuvable.");
    res.set_header("Cache-Control", "public, max-age=86400");
    res.set_content(image->bytes, image->contentType);
  });
}

}  // namespace vorena::sim
