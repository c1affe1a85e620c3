// The admin API: embedded-token and company checks, customer search, cash register sessions.
#include <chrono>
#include <optional>
#include <set>

#include "sim_fixture.hpp"

using namespace vorena::simtest;

namespace {

// The tests talk to a simulator over HTTP, as the point of sale would. They start a process of
// their own, store records for one or more companies, obtain an embedded token and call the admin
// API with it. `Admin` adds the token and company headers, and `expectMessage` checks the common
// form of refusals. For the cash tests, `CashPlatform` does the starting, seeding and token step
// in its constructor. Sessions and settings stay in the simulator between calls, so the order of
// requests within a test matters, and a reset means seeding again and taking a new token.
std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}



// A caller of the admin API with a valid embedded token for one company.
struct Admin {
  // A reference, so the client has to outlive the caller built on it.
  httplib::Client& c;
  // Sent as `X-Company` with every request. It must be the company the token was issued for, or
  // the answer is 403.
  std::string company;
  std::string token;

  httplib::Headers headers() const { return {{"Authorization", "Bearer " + token}, {"X-Company", company}}; }
  // `path` starts after the version and `/admin`. The result is empty when no answer came at all,
  // which is why tests check it before reading the status.
  httplib::Result get(const std::string& path, const httplib::Params& params = {}) const {
    return c.Get(("/2023-11/admin" + path).c_str(), params, headers());
  }
  httplib::Result post(const std::string& path, const Json& payload) const {
    return c.Post(("/2023-11/admin" + path).c_str(), headers(), payload.dump(), "application/json");
  }
};

// The user is the same for every company; the company given to `issueToken` is what separates two
// callers.
Admin adminFor(httplib::Client& c, const std::string& company) { return Admin{c, company, issueToken(c, company, "u-admin")}; }

// Error answers carry exactly one non-empty French text.
void expectMessage(const httplib::Result& r, int status, const std::string& context) {
  // A failed assertion leaves this helper only, and the calling test goes on. That lets a table of
  // refusals report all its failures with their `context`.
  ASSERT_TRUE(r) << context;
  EXPECT_EQ(r->status, status) << context << ": " << r->body;
  Json b = body(r);
  ASSERT_TRUE(b.is_object()) << context;
  // Counted before `message` is read, because `[]` on a non-const object adds a missing key and
  // would change the size.
  EXPECT_EQ(b.size(), 1u) << context << ": " << r->body;
  ASSERT_TRUE(b["message"].is_string()) << context;
  EXPECT_FALSE(b["message"].get<std::string>().empty()) << context;
}

// Keeps the order of the answer, so comparing the result checks sorting as well as content.
std::vector<std::string> ids(const Json& data) {
  std::vector<std::string> out;
  for (const auto& e : data) out.push_back(e["id"].get<std::string>());
  return out;
}

}  // namespace

TEST(AdminAuth, RefusesMissingUnknownExpiredRevokedAndForeignTokens) {
  SimProcess sim;
  auto c = sim.client();
  const std::string company = "co-auth";
  const std::string valid = issueToken(c, company, "u-valid");
  // A lifetime of 0 makes the token expired from the start, without waiting.
  const std::string expired = issueToken(c, company, "u-expired", 0);
  // Issued for the right company and still valid for an hour; only its kind is wrong.
  const std::string access = issueToken(c, company, "u-access", 3600, "access");
  const std::string revoked = issueToken(c, company, "u-revoked");
  // Revocation goes by user, which is why each token here has its own. A count of 1 confirms that
  // the other tokens were left alone.
  ASSERT_EQ(body(c.Post("/__control/revoke", Json{{"user_id", "u-revoked"}}.dump(), "application/json"))["revoked"], 1);

  struct Case {
    const char* name;
    httplib::Headers headers;
    int status;
  };
  // 401 means the token itself is missing or not acceptable. 403 means the token is good but the
  // company header names another company or is absent.
  const std::vector<Case> cases = {
      {"no authorization", {{"X-Company", company}}, 401},
      {"not a bearer", {{"Authorization", "Basic " + valid}, {"X-Company", company}}, 401},
      {"unknown token", {{"Authorization", "Bearer emb_unknown"}, {"X-Company", company}}, 401},
      {"expired token", {{"Authorization", "Bearer " + expired}, {"X-Company", company}}, 401},
      {"access token instead of embedded", {{"Authorization", "Bearer " + access}, {"X-Company", company}}, 401},
      {"revoked token", {{"Authorization", "Bearer " + revoked}, {"X-Company", company}}, 401},
      {"other company", {{"Authorization", "Bearer " + valid}, {"X-Company", "co-other"}}, 403},
      {"no company header", {{"Authorization", "Bearer " + valid}}, 403},
  };
  struct Endpoint {
    const char* method;
    const char* path;
  };
  // The two POST paths would fail for other reasons with a `{}` body or the session `crs_x`.
  // Expecting 401 or 403 from them shows that access is checked before the body and before the
  // session is looked up.
  const std::vector<Endpoint> endpoints = {
      {"GET", "/2023-11/admin/customers"},
      {"GET", "/2023-11/admin/cash-register-sessions/active"},
      {"GET", "/2023-11/admin/cash-register-sessions/enums"},
      {"GET", "/2023-11/admin/cash-denominations?currency_code=XAF"},
      {"POST", "/2023-11/admin/cash-register-sessions"},
      {"POST", "/2023-11/admin/cash-register-sessions/crs_x/close"},
  };
  // Every endpoint meets every case: 6 by 8, so 48 requests.
  for (const auto& e : endpoints) {
    for (const auto& k : cases) {
      auto r = std::string(e.method) == "GET" ? c.Get(e.path, k.headers)
                                              : c.Post(e.path, k.headers, "{}", "application/json");
      expectMessage(r, k.status, std::string(e.method) + " " + e.path + " / " + k.name);
    }
  }
  // The same token with its own company passes.
  httplib::Headers ok = {{"Authorization", "Bearer " + valid}, {"X-Company", company}};
  for (const auto& e : endpoints) {
    // An empty body is no valid opening, so the POST endpoints could not answer 200 here.
    if (std::string(e.method) != "GET") continue;
    auto r = c.Get(e.path, ok);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << e.path << ": " << r->body;
  }
}

TEST(AdminCustomers, PagesWithinTheCompanyOnly) {
  SimProcess sim;
  auto c = sim.client();
  for (int i = 1; i <= 23; ++i) {
    // Pads the number to two digits, giving `cu-01` to `cu-23`.
    std::string id = "cu-" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    putRecord(c, "co-a", "customers", {{"id", id}, {"first_name", "Client"}, {"last_name", "N" + std::to_string(100 + i)}});
  }
  // Stored under another company; it must appear neither in the pages nor in the total of 23.
  putRecord(c, "co-b", "customers", {{"id", "other-1"}, {"first_name", "Client"}, {"last_name", "Ailleurs"}});
  Admin admin = adminFor(c, "co-a");

  struct Case {
    httplib::Params params;
    std::size_t count;
    int currentPage, perPage, lastPage;
  };
  // The last page is the total divided by the page size, rounded up: 23 by 10 gives 3, by the
  // default of 15 gives 2, by 100 gives 1. A page past the end is no error: page 4 answers 200
  // with no rows and still reports itself as the current page.
  const std::vector<Case> cases = {
      {{{"page", "1"}, {"per_page", "10"}}, 10, 1, 10, 3},
      {{{"page", "2"}, {"per_page", "10"}}, 10, 2, 10, 3},
      {{{"page", "3"}, {"per_page", "10"}}, 3, 3, 10, 3},
      {{{"page", "4"}, {"per_page", "10"}}, 0, 4, 10, 3},
      {{}, 15, 1, 15, 2},
      {{{"per_page", "100"}}, 23, 1, 100, 1},
  };
  std::set<std::string> seen;
  for (const auto& k : cases) {
    auto r = admin.get("/customers", k.params);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    Json b = body(r);
    EXPECT_EQ(b["data"].size(), k.count);
    EXPECT_EQ(b["meta"]["current_page"], k.currentPage);
    EXPECT_EQ(b["meta"]["per_page"], k.perPage);
    EXPECT_EQ(b["meta"]["total"], 23);
    EXPECT_EQ(b["meta"]["last_page"], k.lastPage);
    // Only the pages of 10 are collected. The cases with 15 and 100 per page return the same
    // customers again and would be taken for overlaps.
    if (k.perPage == 10) {
      for (const auto& id : ids(b["data"])) EXPECT_TRUE(seen.insert(id).second) << "page overlap on " << id;
    }
  }
  EXPECT_EQ(seen.size(), 23u);  // pages of 10 cover everyone exactly once
  EXPECT_EQ(seen.count("other-1"), 0u);

  // Parameters out of range are refused rather than guessed.
  for (const auto& bad : std::vector<httplib::Params>{
           {{"per_page", "0"}}, {{"per_page", "101"}}, {{"per_page", "dix"}}, {{"page", "0"}}, {{"page", "-1"}}}) {
    // The page size runs from 1 to 100: 100 is accepted in the table above, 101 is refused here.
    // The message names the parameter and value that failed.
    expectMessage(admin.get("/customers", bad), 422, bad.begin()->first + "=" + bad.begin()->second);
  }
  // One unknown field refuses the whole request, even after a valid one, and with 400 where a bad
  // page number gives 422.
  expectMessage(admin.get("/customers", {{"sort", "last_name,password"}}), 400, "unknown sort field");
}

TEST(AdminCustomers, SearchesNamesPhonesAndEmails) {
  SimProcess sim;
  auto c = sim.client();
  // The four customers differ in the fields they fill: first and last names, a company name or a
  // plain name, phones with and without spaces, and one e-mail in mixed case.
  putRecord(c, "co-s", "customers",
            {{"id", "c1"}, {"first_name", "Jean"}, {"last_name", "Dupont"}, {"email", "jean.dupont@mail.cm"},
             {"phone", "+237 699 00 00 07"}, {"type", "individual"}});
  putRecord(c, "co-s", "customers",
            {{"id", "c2"}, {"first_name", "Alice"}, {"last_name", "Dupontel"}, {"email", "ALICE@Boutique.cm"}, {"phone", "677112233"}});
  putRecord(c, "co-s", "customers",
            {{"id", "c3"}, {"company_name", "Ets Kamga & Fils"}, {"email", "contact@kamga.cm"}, {"type", "company"}});
  putRecord(c, "co-s", "customers", {{"id", "c4"}, {"name", "Marie Ngo"}, {"phone", "699 45 45 45"}});
  Admin admin = adminFor(c, "co-s");

  struct Case {
    std::string search;
    std::vector<std::string> expected;
  };
  // Each word of the search may match in any field, but all of them must match: "jean dupont"
  // leaves out Alice Dupontel, who has "dupont" but no "jean". Words match inside longer ones, so
  // "dupont" finds both. An empty search filters nothing.
  const std::vector<Case> cases = {
      {"dupont", {"c1", "c2"}},           // last name, any case, partial
      {"DUPONTEL", {"c2"}},
      {"alice@boutique", {"c2"}},         // e-mail without regard to case
      {"kamga", {"c3"}},                  // company name and e-mail
      {"jean dupont", {"c1"}},            // every word must match
      {"dupont jean", {"c1"}},
      {"+237699000007", {"c1"}},          // phone written without its spaces
      {"45 45", {"c4"}},
      {"marie", {"c4"}},                  // plain name
      {"zzz", {}},
      {"", {"c1", "c2", "c3", "c4"}},
  };
  for (const auto& k : cases) {
    // Sorting by id fixes the order, so the expected lists can be compared as they are.
    auto r = admin.get("/customers", {{"filter[search]", k.search}, {"sort", "id"}});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(ids(body(r)["data"]), k.expected) << "search \"" << k.search << "\"";
  }

  // The fields the point of sale reads.
  Json company = body(admin.get("/customers", {{"filter[search]", "kamga"}}))["data"][0];
  EXPECT_EQ(company["company_name"], "Ets Kamga & Fils");
  // The record has no `name`: for a company it is filled from `company_name`.
  EXPECT_EQ(company["name"], "Ets Kamga & Fils");
  EXPECT_TRUE(company["first_name"].is_null());
  EXPECT_TRUE(company["last_name"].is_null());
  EXPECT_TRUE(company["phone"].is_null());
  EXPECT_EQ(company["email"], "contact@kamga.cm");
  EXPECT_EQ(company["type"], "company");
  Json person = body(admin.get("/customers", {{"filter[search]", "jean"}}))["data"][0];
  EXPECT_EQ(person["first_name"], "Jean");
  EXPECT_EQ(person["last_name"], "Dupont");
  // The phone comes back as it was stored, spaces included, although a search for it works without
  // them.
  EXPECT_EQ(person["phone"], "+237 699 00 00 07");
}

TEST(AdminCustomers, SortsByTheRequestedKeysWithMissingValuesLast) {
  SimProcess sim;
  auto c = sim.client();
  const std::string co = "co-sort";
  // `ngo-0` and `ngo-2` share their names and phone, so only the number of orders can separate
  // them.
  putRecord(c, co, "customers", {{"id", "ngo-0"}, {"first_name", "Paul"}, {"last_name", "Ngo"}, {"phone", "3"}});
  putRecord(c, co, "customers", {{"id", "abena-m2"}, {"first_name", "Marie"}, {"last_name", "Abena"}, {"phone", "2"}});
  // Lower case on purpose: with case counted, this Marie would not tie with the other on the
  // names.
  putRecord(c, co, "customers", {{"id", "abena-m1"}, {"first_name", "marie"}, {"last_name", "abena"}, {"phone", "1"}});
  putRecord(c, co, "customers", {{"id", "abena-l"}, {"first_name", "Luc"}, {"last_name", "Abena"}});
  putRecord(c, co, "customers", {{"id", "ets"}, {"company_name", "Ets Kamga"}});
  putRecord(c, co, "customers", {{"id", "ngo-2"}, {"first_name", "Paul"}, {"last_name", "Ngo"}, {"phone", "3"}});
  // The count is not stored on the customer; it comes from the orders that carry the customer's
  // id.
  for (const char* o : {"o1", "o2"}) putRecord(c, co, "orders", {{"id", o}, {"customer_id", "ngo-2"}, {"amount", 1000}});
  Admin admin = adminFor(c, co);

  struct Case {
    std::string sort;
    std::vector<std::string> expected;
  };
  // In the first case Luc comes before the two Maries, whose phones 1 and 2 decide, and `ngo-2`
  // with two orders goes before `ngo-0` with none. `ets` has no last name and stays at the end,
  // even when the last name is sorted downwards. In the second case the two Maries tie on every
  // requested key, and `abena-m1` is expected first although it was stored second.
  const std::vector<Case> cases = {
      // The point of sale's own order: ties on the names and phone go to the busiest customer.
      {"last_name,first_name,phone,-orders_count", {"abena-l", "abena-m1", "abena-m2", "ngo-2", "ngo-0", "ets"}},
      {"-last_name,first_name,-orders_count", {"ngo-2", "ngo-0", "abena-l", "abena-m1", "abena-m2", "ets"}},
      {"-orders_count,id", {"ngo-2", "abena-l", "abena-m1", "abena-m2", "ets", "ngo-0"}},
  };
  for (const auto& k : cases) {
    auto r = admin.get("/customers", {{"sort", k.sort}});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(ids(body(r)["data"]), k.expected) << "sort " << k.sort;
  }
  Json all = body(admin.get("/customers", {{"sort", "-orders_count"}}))["data"];
  EXPECT_EQ(all[0]["orders_count"], 2);
  // A customer without orders has a count of 0, not a missing value, so it sorts as a number.
  EXPECT_EQ(all[1]["orders_count"], 0);
}

namespace {

// A company with a shop in XAF, a cash account, a second cash account, a mobile money account
// and the XAF denominations.
struct CashCompany {
  std::string id = "co-cash";
  // Also called on its own after a reset, which is why it is separate from the construction of the
  // caller.
  void seed(httplib::Client& c) const {
    putRecord(c, id, "shops", {{"id", "s1"}, {"name", "Akwa"}, {"currency_code", "XAF"}});
    putRecord(c, id, "treasury_accounts",
              {{"id", "ta-cash"}, {"label", "Caisse principale"}, {"type", "cash"}, {"shop_id", "s1"}});
    // Differs from the first account in three ways that tests rely on: a `name` but no `label`,
    // the type in another case, and no shop.
    putRecord(c, id, "treasury_accounts", {{"id", "ta-cash2"}, {"name", "Caisse annexe"}, {"type", "Cash"}});
    // Belongs to the same company but is no cash account, so it cannot be opened and its payments
    // do not count as cash.
    putRecord(c, id, "treasury_accounts", {{"id", "ta-momo"}, {"label", "Orange Money"}, {"type", "mobile money"}});
    // A genuine cash account of another company, for the refusals that depend on ownership alone.
    putRecord(c, "co-elsewhere", "treasury_accounts", {{"id", "ta-foreign"}, {"label", "Caisse"}, {"type", "cash"}});
    // Denominations are set per currency through a control endpoint, without naming a company.
    Json den = {{"currency_code", "XAF"},
                {"data", {{{"id", "d100"}, {"value", 100}}, {{"id", "d500"}, {"value", 500}},
                          {{"id", "d1000"}, {"value", 1000}}, {{"id", "d10000"}, {"value", 10000}}}}};
    ASSERT_EQ(c.Post("/__control/denominations", den.dump(), "application/json")->status, 200);
  }
};

// Amount and date are `Json` so that a test can send them as numbers or as text.
Json payment(const std::string& id, const std::string& account, const Json& amount, const Json& createdAt) {
  Json p = {{"id", id}, {"order_id", "ord-" + id}, {"shop_id", "s1"}, {"amount", amount}, {"method", account},
            {"treasury_account_id", account}};
  // A null date leaves the field out entirely, which makes the payment undated.
  if (!createdAt.is_null()) p["created_at"] = createdAt;
  return p;
}

// A simulator started with `args`, the cash company seeded in it, and that company's admin caller.
struct CashPlatform {
  // Members are initialized in the order they are declared: the process, its client, the company,
  // then the caller. `seededAdmin` needs the three before it, so `admin` has to stay last.
  explicit CashPlatform(std::vector<std::string> args = {})
      : sim(std::move(args)), c(sim.client()), admin(seededAdmin()) {}
  SimProcess sim;
  httplib::Client c;
  CashCompany co;
  Admin admin;

 private:
  Admin seededAdmin() {
    // The records are in place before the token is issued, so a test starts with a complete
    // company.
    co.seed(c);
    return adminFor(c, co.id);
  }
};

}  // namespace

TEST(AdminCash, OpenThenCloseAgainstTheCashTakenSinceOpening) {
  CashPlatform cash;
  Admin& admin = cash.admin;

  auto none = admin.get("/cash-register-sessions/active");
  ASSERT_TRUE(none);
  ASSERT_EQ(none->status, 200);
  // Without sessions the answer is an empty list, not an error or a null.
  EXPECT_EQ(body(none)["data"], Json::array());

  // A payment before the opening must not count.
  putRecord(cash.c, cash.co.id, "payments", payment("p-before", "ta-cash", 7000, nowMs() - 3600 * 1000));

  // The details have to add up to the opening balance: 2 × 500 + 1 × 10000 = 11000.
  Json open = {{"treasury_account_id", "ta-cash"},
               {"balance_start", 11000},
               {"cash_count_details", {{{"denomination_id", "d500"}, {"quantity", 2}}, {{"denomination_id", "d10000"}, {"quantity", 1}}}},
               {"metadata", {{"notes", "Fond du matin"}}}};
  auto opened = admin.post("/cash-register-sessions", open);
  ASSERT_TRUE(opened);
  ASSERT_EQ(opened->status, 201) << opened->body;
  Json session = body(opened)["session"];
  const std::string sessionId = session["id"].get<std::string>();
  EXPECT_FALSE(sessionId.empty());
  EXPECT_EQ(session["status"], "open");
  EXPECT_EQ(session["treasury_account"]["label"], "Caisse principale");
  EXPECT_EQ(session["balance_start"], 11000);
  // Equal to the opening balance: the 7000 paid an hour earlier is not in it.
  EXPECT_EQ(session["balance_expected"], 11000);
  EXPECT_EQ(session["metadata"]["notes"], "Fond du matin");
  ASSERT_TRUE(session["opened_at"].is_string());
  // Kept as text to date a payment at exactly the opening instant.
  const std::string openedAt = session["opened_at"].get<std::string>();
  EXPECT_EQ(openedAt.size(), 24u) << openedAt;  // 2024-05-01T10:15:00.123Z
  EXPECT_EQ(openedAt.back(), 'Z');

  expectMessage(admin.post("/cash-register-sessions", {{"treasury_account_id", "ta-cash"}, {"balance_start", 0}}), 409,
                "second session on the same account");
  // The limit of one open session applies to an account, not to the company.
  auto other = admin.post("/cash-register-sessions", {{"treasury_account_id", "ta-cash2"}, {"balance_start", 0}});
  ASSERT_TRUE(other);
  ASSERT_EQ(other->status, 201) << other->body;
  EXPECT_EQ(body(other)["session"]["treasury_account"]["label"], "Caisse annexe");  // label from the account's name

  // Cash of the session's account since its opening counts, whatever form its date takes.
  putRecord(cash.c, cash.co.id, "payments", payment("p-at-opening", "ta-cash", 1500, openedAt));
  putRecord(cash.c, cash.co.id, "payments", payment("p-ms", "ta-cash", 2500, nowMs()));
  // A date in seconds loses its milliseconds, so the current second could fall before the opening:
  // 10.7 becomes 10. The extra 60 seconds rule that out.
  putRecord(cash.c, cash.co.id, "payments", payment("p-seconds", "ta-cash", 100, nowMs() / 1000 + 60));
  // Both the amount and the date are text and have to be read as numbers.
  putRecord(cash.c, cash.co.id, "payments", payment("p-text", "ta-cash", "200", std::to_string(nowMs())));
  // Other accounts, other companies and undated payments do not.
  putRecord(cash.c, cash.co.id, "payments", payment("p-momo", "ta-momo", 9000, nowMs()));
  putRecord(cash.c, cash.co.id, "payments", payment("p-other-till", "ta-cash2", 400, nowMs()));
  // Names the same account id but is stored under another company, so the id alone must not be
  // enough to count it.
  putRecord(cash.c, "co-elsewhere", "payments", payment("p-foreign", "ta-cash", 4000, nowMs()));
  putRecord(cash.c, cash.co.id, "payments", payment("p-undated", "ta-cash", 800, nullptr));
  // Comes to 15300. The closing details below make the same sum: 10000 + 4000 + 1000 + 300.
  const int expected = 11000 + 1500 + 2500 + 100 + 200;

  auto active = admin.get("/cash-register-sessions/active", {{"treasury_account_id", "ta-cash"}});
  ASSERT_TRUE(active);
  ASSERT_EQ(active->status, 200);
  Json listed = body(active)["data"];
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], sessionId);
  // The expected balance is already up to date while the session is open, not only once it closes.
  EXPECT_EQ(listed[0]["balance_expected"], expected);
  EXPECT_EQ(body(admin.get("/cash-register-sessions/active"))["data"].size(), 2u);
  EXPECT_EQ(body(admin.get("/cash-register-sessions/active", {{"shop_id", "s1"}}))["data"].size(), 2u)
      << "an account without a shop serves every shop";

  // One quantity is written 3.0: a whole number is accepted in either form, while the refusals
  // test sends 0.5.
  Json close = {{"balance_counted", expected},
                {"cash_count_details",
                 {{{"denomination_id", "d10000"}, {"quantity", 1}}, {{"denomination_id", "d1000"}, {"quantity", 4}},
                  {{"denomination_id", "d500"}, {"quantity", 2}}, {{"denomination_id", "d100"}, {"quantity", 3.0}}}},
                {"notes", "RAS"}};
  auto closed = admin.post("/cash-register-sessions/" + sessionId + "/close", close);
  ASSERT_TRUE(closed);
  ASSERT_EQ(closed->status, 200) << closed->body;
  Json answer = body(closed);
  EXPECT_EQ(answer["requires_approval"], false);
  EXPECT_EQ(answer["session"]["status"], "closed");
  EXPECT_EQ(answer["session"]["balance_expected"], expected);
  EXPECT_EQ(answer["session"]["balance_counted"], expected);
  // Counted minus expected. With no reason sent, the reason is recorded as "none".
  EXPECT_EQ(answer["session"]["difference"], 0);
  EXPECT_EQ(answer["session"]["difference_reason"], "none");
  EXPECT_EQ(answer["session"]["notes"], "RAS");

  // Closing one session leaves the other account's session open.
  Json still = body(admin.get("/cash-register-sessions/active"))["data"];
  ASSERT_EQ(still.size(), 1u);
  EXPECT_EQ(still[0]["treasury_account_id"], "ta-cash2");
  // A closed session is still known, so closing it again is a 422, while an id that never existed
  // is a 404.
  expectMessage(admin.post("/cash-register-sessions/" + sessionId + "/close", {{"balance_counted", 0}}), 422, "closed twice");
  expectMessage(admin.post("/cash-register-sessions/crs_nope/close", {{"balance_counted", 0}}), 404, "unknown session");
  // Another company's caller cannot see or close it.
  Admin stranger = adminFor(cash.c, "co-elsewhere");
  // Uses the session that is still open, so the 404 can only come from the company. The answer is
  // the same as for an unknown id and does not reveal that the session exists.
  expectMessage(stranger.post("/cash-register-sessions/" + body(other)["session"]["id"].get<std::string>() + "/close",
                              {{"balance_counted", 0}}),
                404, "another company's session");
  EXPECT_EQ(body(stranger.get("/cash-register-sessions/active"))["data"], Json::array());
}

TEST(AdminCash, ApprovalIsRequiredBeyondTheThresholdInEitherDirection) {
  // The threshold is given on the command line, so it holds from the first request.
  CashPlatform cash({"--approval-threshold", "100"});
  Admin& admin = cash.admin;

  struct Case {
    double counted;
    const char* reason;  // nullptr: none sent
    bool approval;
    double difference;
  };
  // With 1000 at opening and no payments, the difference is the counted amount minus 1000. The
  // threshold itself is still within bounds: 1100 and 900 close directly, while 1100.5 and 899.99
  // need approval. The sign does not matter, only the size.
  const std::vector<Case> cases = {
      {1000, nullptr, false, 0},       {1100, nullptr, false, 100},  {1100.5, "counting_error", true, 100.5},
      {900, nullptr, false, -100},     {899.99, "theft_or_loss", true, -100.01}, {5000, "other", true, 4000},
  };
  for (const auto& k : cases) {
    // Each case opens the same account again: a closing, approved or not, frees it.
    auto opened = admin.post("/cash-register-sessions", {{"treasury_account_id", "ta-cash"}, {"balance_start", 1000}});
    ASSERT_TRUE(opened);
    ASSERT_EQ(opened->status, 201) << opened->body;
    Json close = {{"balance_counted", k.counted}};
    if (k.reason) close["difference_reason"] = k.reason;
    auto closed = admin.post("/cash-register-sessions/" + body(opened)["session"]["id"].get<std::string>() + "/close", close);
    ASSERT_TRUE(closed);
    ASSERT_EQ(closed->status, 200) << closed->body;
    Json answer = body(closed);
    EXPECT_EQ(answer["requires_approval"], k.approval) << "counted " << k.counted;
    // The closing is accepted with 200 either way; only the resulting status tells whether someone
    // still has to approve it.
    EXPECT_EQ(answer["session"]["status"], k.approval ? "pending_approval" : "closed") << "counted " << k.counted;
    // 899.99 has no exact binary form, so the difference is compared with a small tolerance.
    EXPECT_NEAR(answer["session"]["difference"].get<double>(), k.difference, 1e-9) << "counted " << k.counted;
    // A difference within the threshold does not require a reason: 1100 is closed without one and
    // recorded as "none".
    EXPECT_EQ(answer["session"]["difference_reason"], k.reason ? k.reason : "none");
  }
}

TEST(AdminCash, RefusesInvalidOpeningsAndClosingsWithoutChangingAnything) {
  CashPlatform cash;
  Admin& admin = cash.admin;

  struct Case {
    const char* name;
    // Raw text and not `Json`, so that malformed bodies can be sent. For the same reason the loops
    // post through the client directly instead of through `admin.post`.
    std::string body;
    int status;
  };
  auto json = [](const Json& j) { return j.dump(); };
  // A body that is not a JSON object gives 400, an object with unacceptable values 422. Where
  // possible the rest of the case is right, so that one fault decides: 2 × 250 does make the 500
  // declared but `d250` does not exist, and 0.5 × 500 does make 250 but half a note cannot be
  // counted.
  const std::vector<Case> openings = {
      {"not JSON", "[", 400},
      {"JSON but not an object", "[1]", 400},
      {"no account", json({{"balance_start", 0}}), 422},
      {"unknown account", json({{"treasury_account_id", "nope"}, {"balance_start", 0}}), 422},
      {"another company's account", json({{"treasury_account_id", "ta-foreign"}, {"balance_start", 0}}), 422},
      {"not a cash account", json({{"treasury_account_id", "ta-momo"}, {"balance_start", 0}}), 422},
      {"negative float", json({{"treasury_account_id", "ta-cash"}, {"balance_start", -5}}), 422},
      {"float not a number", json({{"treasury_account_id", "ta-cash"}, {"balance_start", "beaucoup"}}), 422},
      {"details not matching the float",
       json({{"treasury_account_id", "ta-cash"}, {"balance_start", 1000}, {"cash_count_details", {{{"denomination_id", "d500"}, {"quantity", 1}}}}}),
       422},
      {"unknown denomination",
       json({{"treasury_account_id", "ta-cash"}, {"balance_start", 500}, {"cash_count_details", {{{"denomination_id", "d250"}, {"quantity", 2}}}}}),
       422},
      {"negative quantity",
       json({{"treasury_account_id", "ta-cash"}, {"balance_start", 0}, {"cash_count_details", {{{"denomination_id", "d500"}, {"quantity", -1}}}}}),
       422},
      {"fractional quantity",
       json({{"treasury_account_id", "ta-cash"}, {"balance_start", 250}, {"cash_count_details", {{{"denomination_id", "d500"}, {"quantity", 0.5}}}}}),
       422},
      {"notes too long", json({{"treasury_account_id", "ta-cash"}, {"balance_start", 0}, {"metadata", {{"notes", std::string(501, 'x')}}}}), 422},
  };
  for (const auto& k : openings)
    expectMessage(cash.c.Post("/2023-11/admin/cash-register-sessions", admin.headers(), k.body, "application/json"), k.status, k.name);
  // Checked after the whole table: a session left by any of the refusals would be listed here.
  EXPECT_EQ(body(admin.get("/cash-register-sessions/active"))["data"], Json::array()) << "a refused opening left a session";

  auto opened = admin.post("/cash-register-sessions", {{"treasury_account_id", "ta-cash"}, {"balance_start", 1000}});
  ASSERT_EQ(opened->status, 201) << opened->body;
  const std::string path = "/2023-11/admin/cash-register-sessions/" + body(opened)["session"]["id"].get<std::string>() + "/close";
  // The counted amount of 1000 is the expected one in most cases, so the fault lies elsewhere. An
  // unknown reason is refused even though there is no difference to explain.
  const std::vector<Case> closings = {
      {"not JSON", "{", 400},
      {"no counted amount", json({{"notes", "?"}}), 422},
      {"negative counted amount", json({{"balance_counted", -1}}), 422},
      {"unknown reason", json({{"balance_counted", 1000}, {"difference_reason", "lost_in_space"}}), 422},
      {"details not matching the count",
       json({{"balance_counted", 1000}, {"cash_count_details", {{{"denomination_id", "d1000"}, {"quantity", 2}}}}}), 422},
      {"details not a list", json({{"balance_counted", 1000}, {"cash_count_details", "d1000"}}), 422},
      {"notes too long", json({{"balance_counted", 1000}, {"notes", std::string(1001, 'x')}}), 422},
  };
  for (const auto& k : closings) expectMessage(cash.c.Post(path, admin.headers(), k.body, "application/json"), k.status, k.name);
  // The same session has gone through all the refusals and must still be open.
  Json still = body(admin.get("/cash-register-sessions/active"))["data"];
  ASSERT_EQ(still.size(), 1u) << "a refused closing closed the session";
  EXPECT_EQ(still[0]["status"], "open");
}

TEST(AdminCash, DenominationsPerCurrencyAndDifferenceReasons) {
  CashPlatform cash;
  Admin& admin = cash.admin;
  Json eur = {{"currency_code", "EUR"}, {"data", {{{"id", "e1"}, {"value", 0.5}}, {{"id", "e2"}, {"value", 20}}}}};
  // Adds a second currency; the XAF cases below show that it does not replace the first.
  ASSERT_EQ(cash.c.Post("/__control/denominations", eur.dump(), "application/json")->status, 200);

  struct Case {
    std::string currency;
    std::vector<std::string> ids;
    std::vector<double> values;
  };
  // The currency code is matched without regard to case. A currency with no denominations gives an
  // empty list, whereas leaving the parameter out is refused further down.
  const std::vector<Case> cases = {
      {"XAF", {"d100", "d500", "d1000", "d10000"}, {100, 500, 1000, 10000}},
      {"xaf", {"d100", "d500", "d1000", "d10000"}, {100, 500, 1000, 10000}},
      {"EUR", {"e1", "e2"}, {0.5, 20}},
      {"USD", {}, {}},
  };
  for (const auto& k : cases) {
    auto r = admin.get("/cash-denominations", {{"currency_code", k.currency}});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    Json data = body(r)["data"];
    ASSERT_TRUE(data.is_array());
    EXPECT_EQ(ids(data), k.ids) << k.currency;
    std::vector<double> values;
    for (const auto& d : data) values.push_back(d["value"].get<double>());
    // Values are compared in order and as doubles; 0.5 has an exact binary form, so equality
    // holds.
    EXPECT_EQ(values, k.values) << k.currency;
  }
  expectMessage(admin.get("/cash-denominations"), 422, "no currency");

  auto enums = admin.get("/cash-register-sessions/enums");
  ASSERT_TRUE(enums);
  ASSERT_EQ(enums->status, 200);
  // An object from key to label: the key is what a closing sends, the label is the text to show.
  Json reasons = body(enums)["difference_reasons"];
  ASSERT_TRUE(reasons.is_object());
  ASSERT_TRUE(reasons.contains("none"));
  EXPECT_GE(reasons.size(), 3u) << "reasons beyond \"none\" are needed to close with a difference";
  for (const auto& [key, label] : reasons.items()) {
    ASSERT_TRUE(label.is_string()) << key;
    EXPECT_FALSE(label.get<std::string>().empty()) << key;
    // Every offered reason is accepted by a closing.
    auto opened = admin.post("/cash-register-sessions", {{"treasury_account_id", "ta-cash"}, {"balance_start", 0}});
    // Works on every turn because the closing at the end of the previous one freed the account.
    ASSERT_EQ(opened->status, 201);
    // Opening and count are both 0, so there is no difference and the reason alone is put to the
    // test.
    auto closed = admin.post("/cash-register-sessions/" + body(opened)["session"]["id"].get<std::string>() + "/close",
                             {{"balance_counted", 0}, {"difference_reason", key}});
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->status, 200) << key << ": " << closed->body;
  }
}

TEST(AdminCash, TheControlEndpointSetsTheApprovalThresholdUntilTheNextReset) {
  CashPlatform cash;
  auto setThreshold = [&](const Json& payload) { return cash.c.Post("/__control/cash", payload.dump(), "application/json"); };
  // Opens the cash account with 1 000 and closes it counting `counted`; says whether approval is needed.
  auto closing = [](Admin& admin, double counted) -> std::optional<bool> {
    auto opened = admin.post("/cash-register-sessions", {{"treasury_account_id", "ta-cash"}, {"balance_start", 1000}});
    // An empty result equals neither true nor false, so a request that failed cannot pass for an
    // answer in the comparisons below.
    if (!opened || opened->status != 201) return std::nullopt;
    // A reason goes with every closing, so that none can be refused for lack of one.
    Json close = {{"balance_counted", counted}, {"difference_reason", "counting_error"}};
    auto closed = admin.post("/cash-register-sessions/" + body(opened)["session"]["id"].get<std::string>() + "/close", close);
    if (!closed || closed->status != 200) return std::nullopt;
    return body(closed)["requires_approval"].get<bool>();
  };

  EXPECT_EQ(closing(cash.admin, 940), false) << "the default threshold is far above 60";
  // A missing, textual or negative threshold is refused with 400.
  for (const Json& bad : {Json::object(), Json{{"approval_threshold", "x"}}, Json{{"approval_threshold", -1}}}) {
    auto r = setThreshold(bad);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << bad.dump();
  }
  auto set = setThreshold({{"approval_threshold", 50}});
  ASSERT_TRUE(set);
  ASSERT_EQ(set->status, 200) << set->body;
  // 940 is 60 below the opening balance and was accepted before the threshold fell to 50, so the
  // new value already applies to the next closing.
  EXPECT_EQ(closing(cash.admin, 940), true) << "60 short";
  EXPECT_EQ(closing(cash.admin, 1050), false) << "50 over is within the threshold";
  // Half a unit past the threshold is enough; amounts are not rounded before the comparison.
  EXPECT_EQ(closing(cash.admin, 1050.5), true);

  ASSERT_EQ(cash.c.Post("/__control/reset", "{}", "application/json")->status, 200);
  // The test starts over after the reset: the company is seeded again and a new token is taken
  // before the account is opened.
  cash.co.seed(cash.c);
  Admin again = adminFor(cash.c, cash.co.id);
  // The same 60 short needed approval under the threshold of 50, so this tells whether that value
  // survived the reset.
  EXPECT_EQ(closing(again, 940), false) << "a reset restores the command line's threshold";
}

TEST(AdminCash, TheControlEndpointListsTheAdminRequestsReceivedSinceTheLastReset) {
  CashPlatform cash;
  auto logged = [&] {
    auto r = cash.c.Get("/__control/admin-requests");
    std::vector<std::string> out;
    if (!r || r->status != 200) {
      // A fatal assertion cannot be used in a lambda that returns a value, so the failure is
      // recorded and the empty list returned.
      ADD_FAILURE() << "admin-requests: " << (r ? r->body : httplib::to_string(r.error()));
      return out;
    }
    const Json log = body(r);
    for (const auto& e : log["data"]) out.push_back(e["method"].get<std::string>() + " " + e["path"].get<std::string>());
    return out;
  };
  // Seeding has already sent requests by now, and none of them is listed: the control calls are
  // not part of this log.
  EXPECT_EQ(logged(), std::vector<std::string>{});
  cash.admin.get("/cash-register-sessions/active");
  cash.admin.get("/cash-denominations", {{"currency_code", "xaf"}});
  cash.c.Post("/2023-11/admin/cash-register-sessions", "{}", "application/json");  // no token: refused, still logged
  // Listed in the order received, with the path alone: the `currency_code` parameter sent above
  // does not appear.
  EXPECT_EQ(logged(), (std::vector<std::string>{"GET /2023-11/admin/cash-register-sessions/active",
                                                "GET /2023-11/admin/cash-denominations",
                                                "POST /2023-11/admin/cash-register-sessions"}));
  ASSERT_EQ(cash.c.Post("/__control/reset", "{}", "application/json")->status, 200);
  // The reset empties the log and does not leave an entry of its own.
  EXPECT_EQ(logged(), std::vector<std::string>{});
}
