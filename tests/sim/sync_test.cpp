// The sync API against the real simulator: authentication, the pull feed (paging, cursors,
// deletions) and the push endpoint (idempotency, server ids, rejections, stock, faults).
#include <set>

#include "sim_fixture.hpp"

using namespace vorena::simtest;

namespace {

// Company ids as the simulator's seed data knows them. Tests log in to one and use the other as
// the foreign company, so the two must stay different.
constexpr const char* kAkwa = "cmp_akwa";
constexpr const char* kCentre = "cmp_centre";
// Serves both as the request path for push() and as the "path" a fault is matched on, so a fault
// aimed at the push follows any change here.
constexpr const char* kApply = "/oauth/connect/sync/apply";

// Logs a seeded user in through the control endpoint, so the simulator must run with --control.
// The company is not passed, because the simulator derives it from the email. A ttl of 0 yields a
// token that is already expired. It throws rather than asserting, because gtest's ASSERT macros
// cannot be used in a function that returns a value.
std::string tokenFor(const SimProcess& sim, const std::string& email, const std::string& kind = "access",
                     std::optional<int> ttl = std::nullopt) {
  Json req = {{"email", email}, {"kind", kind}};
  if (ttl) req["ttl"] = *ttl;
  auto r = sim.client().Post("/__control/token", req.dump(), "application/json");
  if (!r || r->status != 200) throw std::runtime_error("no token for " + email);
  return body(r)["access_token"].get<std::string>();
}

// An empty token or company leaves its header out altogether instead of sending an empty one. That
// is how a test expresses "no token" or "no company header".
httplib::Headers headers(const std::string& token, const std::string& company) {
  httplib::Headers h = {{"X-Device-Id", "device-test"}};
  if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
  if (!company.empty()) h.emplace("X-Company", company);
  return h;
}

// What pull() and push() hand back. Status 0 with a null body means that no HTTP response arrived,
// so a dead simulator fails the status checks instead of crashing the test.
struct Reply {
  int status = 0;
  Json body;
};

// One page of one entity's feed. Empty cursor and limit are left out of the query, so this helper
// cannot send "limit=" with nothing behind it; a test that needs such a query has to build the
// path itself.
Reply pull(const SimProcess& sim, const std::string& token, const std::string& company, const std::string& entity,
           const std::string& cursor = "", const std::string& limit = "") {
  std::string path = "/oauth/connect/sync/changes?entities=" + entity;
  if (!cursor.empty()) path += "&cursor=" + cursor;
  if (!limit.empty()) path += "&limit=" + limit;
  auto r = sim.client().Get(path, headers(token, company));
  return r ? Reply{r->status, body(r)} : Reply{};
}

// Sends the operations as one request, in the order of the array. The answer's "results" follow
// that order, while conflicting operations come back in a separate "conflicts" list.
Reply push(const SimProcess& sim, const std::string& token, const std::string& company, const Json& operations) {
  auto r = sim.client().Post(kApply, headers(token, company), Json{{"operations", operations}}.dump(),
                             "application/json");
  return r ? Reply{r->status, body(r)} : Reply{};
}

// The pages drain() has read, joined together. The cursor is the one given by the last good page,
// so a test can keep it and later drain only what changed since.
struct Feed {
  std::vector<Json> changes;
  std::string cursor;
  int pages = 0;
};

// Every page of an entity from `cursor` on, checking the page invariants on the way.
Feed drain(const SimProcess& sim, const std::string& token, const std::string& company, const std::string& entity,
           std::string cursor = "", const std::string& limit = "") {
  // The checks in here are EXPECTs because the function returns a value. A failed page therefore
  // has to end the loop by itself, and the caller gets what was gathered so far.
  Feed feed;
  for (;;) {
    Reply page = pull(sim, token, company, entity, cursor, limit);
    EXPECT_EQ(page.status, 200) << page.body.dump();
    if (page.status != 200) break;
    // Checked on each page, the last one included: a client needs a usable cursor even when
    // nothing follows.
    EXPECT_TRUE(page.body["next_cursor"].is_string() && !page.body["next_cursor"].get<std::string>().empty());
    const Json& list = page.body["changes"][entity];
    // The limit is an upper bound only. A final page may hold fewer changes.
    if (!limit.empty()) {
      EXPECT_LE(list.size(), std::stoul(limit));
    }
    for (const auto& c : list) feed.changes.push_back(c);
    cursor = page.body["next_cursor"].get<std::string>();
    ++feed.pages;
    // The page cap keeps a feed that claims "has_more" forever from hanging the test run.
    if (!page.body["has_more"].get<bool>() || feed.pages > 1000) break;
  }
  feed.cursor = cursor;
  return feed;
}

// Reads the simulator's store through the control endpoint, without token or cursor. Tests use it
// as the independent truth to compare the feed and the push answers with.
Json records(const SimProcess& sim, const std::string& company, const std::string& entity) {
  return body(sim.client().Get("/__control/records?company_id=" + company + "&entity=" + entity))["data"];
}

// Searches the whole list for the id and returns a copy, or nullopt when the id is absent. Tests
// use the empty result to prove that a refused operation left no record.
std::optional<Json> record(const SimProcess& sim, const std::string& company, const std::string& entity,
                           const std::string& id) {
  for (const auto& r : records(sim, company, entity))
    if (r["id"] == id) return r;
  return std::nullopt;
}

// Overloads the fixture's putRecord, which takes a client; the first argument decides which one is
// called. The snapshot must contain "id", since it is read from a const object. A failed ASSERT
// leaves only this helper, and the calling test goes on.
void putRecord(const SimProcess& sim, const std::string& company, const std::string& entity, const Json& snapshot) {
  Json b = {{"company_id", company}, {"entity", entity}, {"id", snapshot["id"]}, {"snapshot", snapshot}};
  ASSERT_EQ(sim.client().Post("/__control/records", b.dump(), "application/json")->status, 200);
}

// A valid customer creation that tests then bend to their case, for instance by changing op_type,
// base_version or the payload. base_version is null because a new record has no earlier version.
Json customerOp(const std::string& opId, const std::string& id, const std::string& name,
                const std::string& company = kAkwa) {
  return Json{{"op_id", opId}, {"entity", "customers"}, {"entity_id", id}, {"op_type", "create"},
              {"base_version", nullptr},
              {"payload", {{"id", id}, {"company_id", company}, {"name", name}, {"email", nullptr},
                           {"phone", "+237 690 00 00 01"}, {"type", "individual"}}}};
}

// The variant is a Json rather than a string so that a line can carry null, for a product sold
// without a variant.
Json line(const std::string& product, const Json& variant, double price, double quantity) {
  return Json{{"product_id", product}, {"variant_id", variant}, {"title", product}, {"price", price},
              {"quantity", quantity}};
}

// Builds a paid order whose amount, subtotal and total are all computed from the lines, with no
// discount or tax. Two units of rice at 6500 give 13000. The company is fixed to kAkwa; only the
// shop, customer and reference vary.
Json orderOp(const std::string& opId, const std::string& id, const Json& lines, const std::string& shop = "shop_akwa",
             const Json& customer = nullptr, const std::string& reference = "#POS_TEST_1") {
  double total = 0;
  // Lines that are not objects, or lack a numeric price or quantity, count for nothing in the
  // total. Tests can thus pass broken lines and let the server be the one to judge them.
  for (const auto& l : lines)
    if (l.is_object() && l["price"].is_number() && l["quantity"].is_number())
      total += l["price"].get<double>() * l["quantity"].get<double>();
  return Json{{"op_id", opId}, {"entity", "orders"}, {"entity_id", id}, {"op_type", "create"},
              {"base_version", nullptr},
              {"payload",
               {{"id", id}, {"company_id", kAkwa}, {"shop_id", shop}, {"customer_id", customer},
                {"customerId", customer.is_null() ? Json("") : customer}, {"reference", reference},
                {"status", "pending"}, {"state", "invoice"}, {"source", "POS"}, {"currency", "XAF"},
                {"amount", total}, {"products", lines}, {"discounts", Json::array()}, {"taxes", Json::array()},
                {"metadata", {{"note", ""}, {"print_receipt", false}, {"offline_reference", reference}}},
                {"billing",
                 {{"treasury_account_id", "tra_caisse_akwa"}, {"treasury_account_label", "Caisse Akwa"},
                  {"method", "tra_caisse_akwa"}, {"subtotal", total}, {"discount_total", 0}, {"tax_total", 0},
                  {"total", total}, {"status", "paid"}}}}}};
}

// The order argument is whatever id the device knows, so it may be a local one that the server has
// replaced. The default amount of 6500 is the price of one riceLine unit.
Json paymentOp(const std::string& opId, const std::string& id, const std::string& order,
               const std::string& account = "tra_caisse_akwa", double amount = 6500) {
  return Json{{"op_id", opId}, {"entity", "payments"}, {"entity_id", id}, {"op_type", "create"},
              {"base_version", nullptr},
              {"payload",
               {{"id", id}, {"order_id", order}, {"company_id", kAkwa}, {"shop_id", "shop_akwa"}, {"amount", amount},
                {"method", "cash"}, {"treasury_account_id", account}, {"treasury_account_label", "Caisse Akwa"},
                {"metadata", {{"amount_received", amount}, {"change_amount", 0}, {"method_label", "Caisse Akwa"}}}}}};
}

// The product most tests sell. Its stock is followed and starts at 40, so the stock expected after
// a sale depends on the quantity given here.
Json riceLine(double quantity) { return line("prd_riz-parfume-5kg", "var_riz-parfume-5kg_1", 6500, quantity); }

// Returns null when the variant is missing. Reading "stock_quantity" from that null gives null
// again, so the comparison in the test fails with a readable message.
Json variantOf(const Json& product, const std::string& id) {
  for (const auto& v : product["variants"])
    if (v["id"] == id) return v;
  return Json();
}

// Arms the simulator to misbehave on a path: "kind" picks the behaviour, and "method", "times",
// "count" and "text" refine it. Add it right before the requests it should hit, since matching
// requests use it up.
void addFault(const SimProcess& sim, const Json& fault) {
  ASSERT_EQ(sim.client().Post("/__control/faults", fault.dump(), "application/json")->status, 200);
}

}  // namespace

// ---- authentication --------------------------------------------------------------------------

TEST(SyncAuth, EveryEndpointRefusesAbsentUnknownExpiredRevokedOrEmbeddedTokens) {
  SimProcess sim;
  // The revoked token belongs to another user than the remaining cases, because the revocation
  // goes by email.
  const std::string revoked = tokenFor(sim, "caisse@akwa.demo");
  // Proves that the token works before it is revoked; otherwise the later 401 could have another
  // cause.
  ASSERT_EQ(pull(sim, revoked, kAkwa, "taxes").status, 200);
  ASSERT_EQ(sim.client().Post("/__control/revoke", R"({"email":"caisse@akwa.demo"})", "application/json")->status, 200);

  // Each case is a different reason for the same 401. The last is a token the simulator did issue,
  // for the right user, but of the "embed" kind, which the sync API does not accept.
  const struct {
    const char* name;
    std::string token;
  } cases[] = {
      {"no token", ""},
      {"unknown token", "acc_not-a-token"},
      {"expired token", tokenFor(sim, "gerant@akwa.demo", "access", 0)},
      {"revoked token", revoked},
      {"embedded token", tokenFor(sim, "gerant@akwa.demo", "embed")},
  };
  for (const auto& c : cases) {
    Reply p = pull(sim, c.token, kAkwa, "taxes");
    EXPECT_EQ(p.status, 401) << c.name;
    EXPECT_TRUE(p.body["message"].is_string()) << c.name;
    Reply a = push(sim, c.token, kAkwa, Json::array({customerOp("op-auth", "01AUTH", "Personne")}));
    EXPECT_EQ(a.status, 401) << c.name;
  }
  // The 401 must come before any work: no customer is stored, and the operation id is not even
  // counted among the received ones.
  EXPECT_FALSE(record(sim, kAkwa, "customers", "01AUTH"));
  EXPECT_EQ(body(sim.client().Get("/__control/received"))["op_ids"].size(), 0u);
}

// A valid token used for another company gets 403, as opposed to the 401 of a bad token. The
// pushed customer carries the foreign company in its payload too, so header and payload agree and
// only the token stands against them.
TEST(SyncAuth, TheCompanyHeaderMustBeTheTokensCompany) {
  SimProcess sim;
  const std::string token = tokenFor(sim, "gerant@akwa.demo");
  EXPECT_EQ(pull(sim, token, kCentre, "taxes").status, 403);
  EXPECT_EQ(push(sim, token, kCentre, Json::array({customerOp("op-x", "01X", "Personne", kCentre)})).status, 403);
  EXPECT_FALSE(record(sim, kCentre, "customers", "01X"));
  // Without the header the token's own company is served.
  Reply own = pull(sim, token, "", "companies");
  ASSERT_EQ(own.status, 200);
  ASSERT_EQ(own.body["changes"]["companies"].size(), 1u);
  EXPECT_EQ(own.body["changes"]["companies"][0]["entity_id"], kAkwa);
}

TEST(SyncControl, TokenRouteChecksItsInputAndControlRoutesNeedTheOption) {
  SimProcess sim;
  auto c = sim.client();
  // Three different refusals: 404 for an email nobody has, 400 for a token kind the route does not
  // issue, and 400 when the email is missing.
  EXPECT_EQ(c.Post("/__control/token", R"({"email":"personne@nulle.part"})", "application/json")->status, 404);
  EXPECT_EQ(c.Post("/__control/token", R"({"email":"gerant@akwa.demo","kind":"refresh"})", "application/json")->status,
            400);
  EXPECT_EQ(c.Post("/__control/token", "{}", "application/json")->status, 400);
  Json issued = body(c.Post("/__control/token", R"({"email":"gerant@centre.demo"})", "application/json"));
  EXPECT_EQ(issued["company_id"], kCentre);
  EXPECT_EQ(issued["token_type"], "Bearer");

  // A second simulator runs beside the first without conflict, because each picks a free port and
  // its own state directory. The email is a known one, so this 404 means that the route itself is
  // absent, not the user.
  SimProcess closed({}, /*control=*/false);
  EXPECT_EQ(closed.client().Post("/__control/token", R"({"email":"gerant@akwa.demo"})", "application/json")->status, 404);
  EXPECT_EQ(closed.client().Get("/__control/received")->status, 404);
}

// ---- pull --------------------------------------------------------------------------------------

TEST(SyncPull, MalformedQueriesAreRefused) {
  SimProcess sim;
  const std::string token = tokenFor(sim, "gerant@akwa.demo");
  // Each query has a single flaw. Two entities in one request are refused, and an empty limit is
  // an error rather than a request for the default page size.
  const struct {
    const char* query;
  } cases[] = {
      {""}, {"?limit=10"}, {"?entities="}, {"?entities=products,taxes"}, {"?entities=taxes&limit=0"},
      {"?entities=taxes&limit=-3"}, {"?entities=taxes&limit=dix"}, {"?entities=taxes&limit="},
      {"?entities=taxes&cursor=pas-un-curseur"},
  };
  for (const auto& c : cases) {
    // The path is built by hand because pull() would drop the empty values under test.
    auto r = sim.client().Get(std::string("/oauth/connect/sync/changes") + c.query, headers(token, kAkwa));
    ASSERT_TRUE(r) << c.query;
    EXPECT_EQ(r->status, 400) << c.query;
    EXPECT_TRUE(body(r)["message"].is_string()) << c.query;
  }
}

TEST(SyncPull, PagesFollowEachOtherUntilTheFeedIsExhausted) {
  SimProcess sim;
  const std::string token = tokenFor(sim, "gerant@akwa.demo");
  const Json products = records(sim, kAkwa, "products");
  // More than 14 products guarantees at least three pages of 7, so a middle page is covered as
  // well as the first and the last.
  ASSERT_GT(products.size(), 14u);

  Feed feed = drain(sim, token, kAkwa, "products", "", "7");
  // Division rounded up: 15 products give (15 + 6) / 7 = 3 pages, while 21 give 27 / 7 = 3. An
  // extra empty page at the end would fail here.
  EXPECT_EQ(feed.pages, static_cast<int>((products.size() + 6) / 7));
  std::set<std::string> seen, expected;
  for (const auto& p : products) expected.insert(p["id"].get<std::string>());
  // Kept across pages, so the order is checked over page borders as well as within a page.
  long lastVersion = 0;
  for (const auto& c : feed.changes) {
    // insert() reports false for an id already seen, which catches a change served on two pages.
    EXPECT_TRUE(seen.insert(c["entity_id"].get<std::string>()).second) << "repeated " << c["entity_id"];
    EXPECT_EQ(c["op_type"], "create");
    EXPECT_TRUE(c["changed_at"].is_number_integer());
    EXPECT_EQ(c["snapshot"]["id"], c["entity_id"]);
    EXPECT_GT(c["version"].get<long>(), lastVersion);  // the feed keeps the company's order
    lastVersion = c["version"].get<long>();
  }
  // Together with the check against repeats, this shows that paging neither skipped a product nor
  // invented one.
  EXPECT_EQ(seen, expected);

  // The last cursor stands still until something changes.
  Reply after = pull(sim, token, kAkwa, "products", feed.cursor);
  ASSERT_EQ(after.status, 200);
  EXPECT_TRUE(after.body["changes"]["products"].empty());
  EXPECT_FALSE(after.body["has_more"].get<bool>());
  // An empty page still hands out a cursor, so a client can store the latest one without a special
  // case.
  EXPECT_FALSE(after.body["next_cursor"].get<std::string>().empty());

  // Without a limit the default page (500) holds the whole seeded catalogue.
  Reply whole = pull(sim, token, kAkwa, "products");
  EXPECT_EQ(whole.body["changes"]["products"].size(), products.size());
  EXPECT_FALSE(whole.body["has_more"].get<bool>());
}

TEST(SyncPull, AMoreFaultKeepsTheFeedOpenForItsTimesThenTheTruthReturns) {
  SimProcess sim;
  const std::string token = tokenFor(sim, "gerant@akwa.demo");
  // Refused requests do not consume the fault.
  addFault(sim, {{"path", "/oauth/connect/sync/changes"}, {"kind", "more"}, {"times", 2}});
  // An empty token makes headers() leave Authorization out. If this refusal counted, the second
  // authorised pull below would already see the true "has_more".
  EXPECT_EQ(pull(sim, "", kAkwa, "shops").status, 401);

  Reply first = pull(sim, token, kAkwa, "shops");
  ASSERT_EQ(first.status, 200);
  EXPECT_FALSE(first.body["changes"]["shops"].empty());
  EXPECT_TRUE(first.body["has_more"].get<bool>());
  // The feed is exhausted, yet the page still says more; the cursor stays where the feed ends.
  Reply second = pull(sim, token, kAkwa, "shops", first.body["next_cursor"].get<std::string>());
  EXPECT_TRUE(second.body["changes"]["shops"].empty());
  EXPECT_TRUE(second.body["has_more"].get<bool>());
  EXPECT_EQ(second.body["next_cursor"], first.body["next_cursor"]);
  // The two pulls above used up "times": 2, so this third one reports the real end of the feed.
  Reply third = pull(sim, token, kAkwa, "shops", second.body["next_cursor"].get<std::string>());
  EXPECT_FALSE(third.body["has_more"].get<bool>());
}

TEST(SyncPull, CursorsAreBoundToTheirCompanyAndEntity) {
  SimProcess sim;
  const std::string a = tokenFor(sim, "gerant@akwa.demo");
  const std::string b = tokenFor(sim, "gerant@centre.demo");
  // Two cursors from consecutive one-record pages: both are genuine and differ in position, which
  // the forgery further down needs.
  const std::string first = pull(sim, a, kAkwa, "taxes", "", "1").body["next_cursor"];
  const std::string second = pull(sim, a, kAkwa, "taxes", first, "1").body["next_cursor"];
  const std::string end = drain(sim, a, kAkwa, "taxes").cursor;

  // B's token and header match each other, so the cursor is the only thing wrong with this
  // request.
  Reply foreign = pull(sim, b, kCentre, "taxes", end);
  EXPECT_EQ(foreign.status, 400);
  // The text is French for "another company". It tells this refusal apart from the one for an
  // unreadable cursor, which is also a 400.
  EXPECT_NE(foreign.body["message"].get<std::string>().find("autre entreprise"), std::string::npos);
  EXPECT_EQ(pull(sim, a, kAkwa, "discounts", end).status, 400);
  // A cursor's position cannot be forged: the first page's position with the second's seal.
  const std::string forged = first.substr(0, first.find('.')) + second.substr(second.find('.'));
  EXPECT_EQ(pull(sim, a, kAkwa, "taxes", forged).status, 400);

  // Changes of company B take nothing from A's feed; A's own next change is the only one A sees.
  putRecord(sim, kCentre, "taxes", {{"id", "tax_ctr_new"}, {"company_id", kCentre}, {"name", "Taxe B"}});
  Reply quiet = pull(sim, a, kAkwa, "taxes", end);
  ASSERT_EQ(quiet.status, 200);
  EXPECT_TRUE(quiet.body["changes"]["taxes"].empty());
  putRecord(sim, kAkwa, "taxes", {{"id", "tax_new"}, {"company_id", kAkwa}, {"name", "Taxe A"}});
  // Pulls again from the old cursor rather than from the one the quiet pull returned. Reading a
  // page does not use its cursor up, so a client that lost an answer can ask again.
  Reply next = pull(sim, a, kAkwa, "taxes", end);
  ASSERT_EQ(next.body["changes"]["taxes"].size(), 1u);
  EXPECT_EQ(next.body["changes"]["taxes"][0]["entity_id"], "tax_new");

  // B reads its own change from its own beginning.
  Feed feedB = drain(sim, b, kCentre, "taxes");
  ASSERT_FALSE(feedB.changes.empty());
  // New changes join at the end of the feed, so B's new tax comes last, after the seeded ones.
  EXPECT_EQ(feedB.changes.back()["entity_id"], "tax_ctr_new");
  for (const auto& c : feedB.changes) EXPECT_EQ(c["snapshot"]["company_id"], kCentre);
}

// After a reset, an old cursor of the same company is accepted and read as the beginning, so a
// client recovers without an error.
TEST(SyncPull, ACursorFromBeforeAResetStartsTheFeedOver) {
  SimProcess sim;
  const std::string old = drain(sim, tokenFor(sim, "gerant@akwa.demo"), kAkwa, "taxes").cursor;
  ASSERT_EQ(sim.client().Post("/__control/reset", "{}", "application/json")->status, 200);
  const std::string token = tokenFor(sim, "gerant@akwa.demo");  // the reset forgot every token
  Reply again = pull(sim, token, kAkwa, "taxes", old);
  ASSERT_EQ(again.status, 200) << again.body.dump();
  // The full set must come back. An empty page here would leave the client believing that its data
  // from before the reset is current.
  EXPECT_EQ(again.body["changes"]["taxes"].size(), records(sim, kAkwa, "taxes").size());
  // The reset does not loosen the binding to the company: the same old cursor is still refused for
  // another one.
  EXPECT_EQ(pull(sim, tokenFor(sim, "gerant@centre.demo"), kCentre, "taxes", old).status, 400);
}

TEST(SyncPull, UpdatesCarryTheSnapshotAndDeletionsOnlyTheirTime) {
  SimProcess sim;
  const std::string token = tokenFor(sim, "gerant@akwa.demo");
  const std::string end = drain(sim, token, kAkwa, "taxes").cursor;
  // Starts from the stored record and changes the rate alone, so the written snapshot stays
  // complete.
  Json tva = *record(sim, kAkwa, "taxes", "tax_tva");
  tva["rate"] = 20;
  putRecord(sim, kAkwa, "taxes", tva);
  // A record sent without "snapshot" is a deletion. It is posted directly because putRecord()
  // always sends a snapshot.
  Json del = {{"company_id", kAkwa}, {"entity", "taxes"}, {"id", "tax_timbre"}};
  ASSERT_EQ(sim.client().Post("/__control/records", del.dump(), "application/json")->status, 200);

  Feed feed = drain(sim, token, kAkwa, "taxes", end);
  // The changes come in the order they were made, the update first and the deletion second, which
  // the indexes below rely on.
  ASSERT_EQ(feed.changes.size(), 2u);
  EXPECT_EQ(feed.changes[0]["op_type"], "update");
  EXPECT_EQ(feed.changes[0]["snapshot"]["rate"], 20);
  EXPECT_EQ(feed.changes[1]["op_type"], "delete");
  EXPECT_EQ(feed.changes[1]["entity_id"], "tax_timbre");
  EXPECT_TRUE(feed.changes[1]["changed_at"].is_number_integer());
  EXPECT_FALSE(feed.changes[1].contains("snapshot"));
}

// ---- push --------------------------------------------------------------------------------------

TEST(SyncApply, MalformedBodiesAreRefusedAsAWhole) {
  SimProcess sim;
  const std::string token = tokenFor(sim, "gerant@akwa.demo");
  // In turn: nothing, text that is not JSON, an array at the top, an object without "operations",
  // and "operations" that is not an array. They are posted raw because push() always wraps its
  // argument correctly.
  for (const char* text : {"", "pas du json", "[]", "{}", R"({"operations":{}})"}) {
    auto r = sim.client().Post(kApply, headers(token, kAkwa), text, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << text;
  }
}

TEST(SyncApply, AReplayedOperationGetsItsFirstAnswerAndMakesNoSecondRecord) {
  SimProcess sim;
  const std::string token = tokenFor(sim, "gerant@akwa.demo");
  // Both cursors are taken before the push, so that later drains contain only what this test
  // caused.
  const std::string customers = drain(sim, token, kAkwa, "customers").cursor;
  const std::string products = drain(sim, token, kAkwa, "products").cursor;
  const Json ops = Json::array({customerOp("op-c", "01CUS", "Rose Mbida"), orderOp("op-o", "01ORD", Json::array({riceLine(2)}))});

  Reply first = push(sim, token, kAkwa, ops);
  ASSERT_EQ(first.status, 200);
  ASSERT_EQ(first.body["results"].size(), 2u);
  for (const auto& r : first.body["results"]) {
    EXPECT_EQ(r["status"], "applied") << r.dump();
    EXPECT_TRUE(r["version"].is_number_integer());
  }
  EXPECT_EQ(first.body["results"][0]["entity_id"], "01CUS");
  EXPECT_EQ(first.body["results"][1]["server_payload"]["reference"], "#POS_TEST_1");

  Reply again = push(sim, token, kAkwa, ops);
  // The whole body is compared, versions included: a replay returns the stored answer rather than
  // a fresh one that merely looks similar.
  EXPECT_EQ(again.body, first.body);
  // A replayed operation and a new one share a request. Each is treated on its own, and the
  // results keep the order of the request.
  Reply mixed = push(sim, token, kAkwa, Json::array({ops[1], customerOp("op-c2", "01CUS2", "Léon Abega")}));
  ASSERT_EQ(mixed.body["results"].size(), 2u);
  EXPECT_EQ(mixed.body["results"][0], first.body["results"][1]);
  EXPECT_EQ(mixed.body["results"][1]["status"], "applied");

  int named = 0;
  for (const auto& c : records(sim, kAkwa, "customers")) named += c["id"] == "01CUS";
  EXPECT_EQ(named, 1);
  EXPECT_EQ(drain(sim, token, kAkwa, "customers", customers).changes.size(), 2u);  // 01CUS and 01CUS2, once each
  // The rice was sold once: one product change, stock 40 → 38.
  Feed moved = drain(sim, token, kAkwa, "products", products);
  // The order arrived three times in all. Had each delivery moved stock, there would be three
  // changes and a stock of 34.
  ASSERT_EQ(moved.changes.size(), 1u);
  EXPECT_EQ(variantOf(moved.changes[0]["snapshot"], "var_riz-parfume-5kg_1")["stock_quantity"], 38);

  Json received = body(sim.client().Get("/__control/received"));
  // The counters count deliveries, replays included: op-c came in two requests, op-o in three and
  // op-c2 in one.
  EXPECT_EQ(received["op_ids"]["op-c"], 2);
  EXPECT_EQ(received["op_ids"]["op-o"], 3);
  EXPECT_EQ(received["op_ids"]["op-c2"], 1);
  // Unlike the counters, these lists hold an operation once however often it was sent.
  EXPECT_EQ(received["customers"].size(), 2u);
  ASSERT_EQ(received["orders"].size(), 1u);
  EXPECT_EQ(received["orders"][0]["payload"]["reference"], "#POS_TEST_1");
  EXPECT_TRUE(received["payments"].empty());
}

// With --server-ids the simulator files records under ids and references of its own. The test
// follows a customer, an order and a payment that name each other by local ids, first within one
// request and then across requests.
TEST(SyncApply, ServerIdsAndReferencesReplaceTheDevicesOnes) {
  SimProcess sim({"--server-ids"});
  const std::string token = tokenFor(sim, "gerant@akwa.demo");
  Reply r = push(sim, token, kAkwa,
                 Json::array({customerOp("op-c", "01CUS", "Rose Mbida"),
                              orderOp("op-o", "01ORD", Json::array({riceLine(1)}), "shop_akwa", "01CUS", "#POS_K7QM_1"),
                              paymentOp("op-p", "01PAY", "01ORD")}));
  ASSERT_EQ(r.status, 200);
  ASSERT_EQ(r.body["results"].size(), 3u);
  const Json& customer = r.body["results"][0];
  const Json& order = r.body["results"][1];
  const Json& payment = r.body["results"][2];
  // The pairs hold copies of the results. Only the first names std::pair, since the list's element
  // type is deduced from it.
  for (const auto& [result, local] : {std::pair{customer, "01CUS"}, {order, "01ORD"}, {payment, "01PAY"}}) {
    EXPECT_EQ(result["status"], "applied") << result.dump();
    ASSERT_TRUE(result["entity_id"].is_string());
    EXPECT_NE(result["entity_id"], local);
    EXPECT_FALSE(result["entity_id"].get<std::string>().empty());
    EXPECT_EQ(result["server_payload"]["id"], result["entity_id"]);
  }
  const std::string serverReference = order["server_payload"]["reference"];
  EXPECT_NE(serverReference, "#POS_K7QM_1");
  EXPECT_FALSE(serverReference.empty());
  // Later operations still name the local ids (the outbox is never rewritten): the server follows.
  EXPECT_EQ(order["server_payload"]["customer_id"], customer["entity_id"]);
  EXPECT_EQ(order["server_payload"]["customer_name"], "Rose Mbida");
  EXPECT_EQ(payment["server_payload"]["order_id"], order["entity_id"]);
  // This payment comes in a later request and still names 01ORD, so the mapping from local to
  // server ids must outlive the request that created it.
  Reply second = push(sim, token, kAkwa, Json::array({paymentOp("op-p2", "01PAY2", "01ORD")}));
  EXPECT_EQ(second.body["results"][0]["status"], "applied");
  EXPECT_EQ(second.body["results"][0]["server_payload"]["order_id"], order["entity_id"]);

  // The order exists under the server's id only; no second copy stays behind under the local one.
  EXPECT_FALSE(record(sim, kAkwa, "orders", "01ORD"));
  auto stored = record(sim, kAkwa, "orders", order["entity_id"].get<std::string>());
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["reference"], serverReference);
  const auto ordersBefore = records(sim, kAkwa, "orders").size();
  // This replay differs from the first order in customer and reference, yet gets the same answer.
  // The op_id alone identifies an operation; its content is not compared.
  Reply replay = push(sim, token, kAkwa, Json::array({orderOp("op-o", "01ORD", Json::array({riceLine(1)}))}));
  EXPECT_EQ(replay.body["results"][0], order);
  EXPECT_EQ(records(sim, kAkwa, "orders").size(), ordersBefore);
}

// Without the mapping, a payment still naming its order's local id finds no order: the refusal
// the till then shows.
TEST(SyncApply, WithoutIdTranslationALaterPaymentNamingTheLocalOrderIdIsRefused) {
  SimProcess sim({"--server-ids"});
  const std::string token = tokenFor(sim, "gerant@akwa.demo");
  // Turns off only the lookup of local ids. The simulator still gives the order an id of its own,
  // so the name 01ORD leads nowhere.
  auto off = sim.client().Post("/__control/id-translation", R"({"enabled":false})", "application/json");
  ASSERT_TRUE(off);
  ASSERT_EQ(off->status, 200);
  Reply order = push(sim, token, kAkwa, Json::array({orderOp("op-o", "01ORD", Json::array({riceLine(1)}))}));
  ASSERT_EQ(order.body["results"][0]["status"], "applied");
  Reply payment = push(sim, token, kAkwa, Json::array({paymentOp("op-p", "01PAY", "01ORD")}));
  EXPECT_EQ(payment.body["results"][0]["status"], "rejected");
  EXPECT_EQ(payment.body["results"][0]["error"], "POS order not found for payment.");

  // A reset puts the translation back.
  ASSERT_TRUE(sim.client().Post("/__control/reset", "{}", "application/json"));
  // The reset also forgets the tokens, so a new one is needed before pushing again.
  const std::string again = tokenFor(sim, "gerant@akwa.demo");
  push(sim, again, kAkwa, Json::array({orderOp("op-o2", "01ORD2", Json::array({riceLine(1)}))}));
  Reply paid = push(sim, again, kAkwa, Json::array({paymentOp("op-p2", "01PAY2", "01ORD2")}));
  EXPECT_EQ(paid.body["results"][0]["status"], "applied") << paid.body.dump();

  auto bad = sim.client().Post("/__control/id-translation", R"({"enabled":"no"})", "application/json");
  ASSERT_TRUE(bad);
  // "enabled" must be a real boolean; a string is refused instead of being read as true or false.
  EXPECT_EQ(bad->status, 400);
}

TEST(SyncApply, RefusedOperationsCarryTheirTextsAndCreateNothing) {
  SimProcess sim;
  const std::string token = tokenFor(sim, "gerant@akwa.demo");
  // Each operation starts out valid and is then broken in a single respect, so the expected text
  // can be tied to that one cause.
  Json notAnObject = customerOp("op-9", "01C9", "X");
  notAnObject["payload"] = "texte";
  // The deletion names a seeded customer that exists, so it is refused for its type and not for a
  // missing record.
  Json deletion = customerOp("op-10", "cus_mbarga", "X");
  deletion["op_type"] = "delete";
  deletion.erase("payload");
  // A name made of spaces alone counts as no name.
  Json noName = customerOp("op-7", "01C7", "   ");
  Json invoices = customerOp("op-2", "01INV", "X");
  invoices["entity"] = "invoices";

  const struct {
    const char* name;
    Json op;
    const char* entity;
    std::string error;  // exact text, or a prefix when it ends with "…"
  } cases[] = {
      {"payment of an unknown order", paymentOp("op-1", "01P1", "01NOWHERE"), "payments", "POS order not found for payment."},
      {"unknown entity", invoices, "invoices", "No sync handler for entity: invoices"},
      {"unknown shop", orderOp("op-3", "01O3", Json::array({riceLine(1)}), "shop_nowhere"), "orders", "POS shop not found for company."},
      {"unknown treasury account", paymentOp("op-4", "01P4", "ord_1001", "tra_nowhere"), "payments", "POS treasury account not found for company."},
      {"order without lines", orderOp("op-5", "01O5", Json::array()), "orders", "Données invalides…"},
      {"line without quantity", orderOp("op-6", "01O6", Json::array({line("prd_gari", "var_gari_1", 1200, 0)})), "orders", "Données invalides…"},
      {"customer without name", noName, "customers", "Données invalides…"},
      {"customer of another company", customerOp("op-8", "01C8", "Rose", kCentre), "customers", "Données invalides…"},
      {"payload that is not an object", notAnObject, "customers", "Données invalides…"},
      {"deletion", deletion, "customers", "Opération non prise en charge…"},
  };
  // All cases travel in one request: a refused operation must not stop the ones behind it, and the
  // answer as a whole is still a 200.
  Json ops = Json::array();
  for (const auto& c : cases) ops.push_back(c.op);
  const std::string products = drain(sim, token, kAkwa, "products").cursor;
  Reply r = push(sim, token, kAkwa, ops);
  ASSERT_EQ(r.status, 200);
  // The loop below pairs cases and results by index, so the sizes have to match before it starts.
  ASSERT_EQ(r.body["results"].size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const Json& result = r.body["results"][i];
    EXPECT_EQ(result["op_id"], c.op["op_id"]) << c.name;
    EXPECT_EQ(result["status"], "rejected") << c.name;
    // A missing or non-string error becomes empty text, so the test reports a mismatch instead of
    // throwing.
    const std::string error = result["error"].is_string() ? result["error"].get<std::string>() : "";
    const std::string ellipsis = "…";
    // An "ends with" check. The ellipsis takes several bytes in UTF-8, hence its size() instead of
    // 1, and testing the length first keeps the subtraction from wrapping around. For a text
    // ending that way, the server's error only has to start with the part before the ellipsis.
    if (c.error.size() > ellipsis.size() && c.error.compare(c.error.size() - ellipsis.size(), ellipsis.size(), ellipsis) == 0)
      EXPECT_EQ(error.rfind(c.error.substr(0, c.error.size() - ellipsis.size()), 0), 0u) << c.name << ": " << error;
    else
      EXPECT_EQ(error, c.error) << c.name;
    // The deletion is left out because its customer is meant to exist; that it survived is checked
    // after the loop.
    if (c.op["op_type"] == "create") {
      EXPECT_FALSE(record(sim, kAkwa, c.entity, c.op["entity_id"].get<std::string>())) << c.name;
    }
  }
  EXPECT_TRUE(record(sim, kAkwa, "customers", "cus_mbarga"));
  EXPECT_TRUE(drain(sim, token, kAkwa, "products", products).changes.empty());  // no stock moved
}

// Three outcomes for an operation on a record: a conflict when it already exists or has moved on,
// a merge when base_version is current, and a rejection when an update finds nothing.
TEST(SyncApply, ExistingRecordsConflictOnCreateAndMergeOnUpdate) {
  SimProcess sim;
  const std::string token = tokenFor(sim, "gerant@akwa.demo");
  Reply created = push(sim, token, kAkwa, Json::array({customerOp("op-a", "01CUS", "Rose Mbida")}));
  ASSERT_EQ(created.body["results"][0]["status"], "applied");
  const long version = created.body["results"][0]["version"];

  // The content is the same but the op_id is new, so this is not a replay. It is a second creation
  // of an existing record, and the server sends back its own copy for the device to settle on.
  Reply twice = push(sim, token, kAkwa, Json::array({customerOp("op-b", "01CUS", "Rose Mbida")}));
  EXPECT_TRUE(twice.body["results"].empty());
  ASSERT_EQ(twice.body["conflicts"].size(), 1u);
  EXPECT_EQ(twice.body["conflicts"][0]["op_id"], "op-b");
  EXPECT_FALSE(twice.body["conflicts"][0]["reason"].get<std::string>().empty());
  EXPECT_EQ(twice.body["conflicts"][0]["server_payload"]["id"], "01CUS");

  // Taken after the creation, so the drain below holds the merge alone and shows it as an update.
  const std::string cursor = drain(sim, token, kAkwa, "customers").cursor;
  Json update = customerOp("op-u", "01CUS", "Rose Mbida Ekani");
  update["op_type"] = "update";
  update["base_version"] = version;
  Reply merged = push(sim, token, kAkwa, Json::array({update}));
  ASSERT_EQ(merged.body["results"][0]["status"], "applied") << merged.body.dump();
  EXPECT_GT(merged.body["results"][0]["version"].get<long>(), version);
  EXPECT_EQ((*record(sim, kAkwa, "customers", "01CUS"))["name"], "Rose Mbida Ekani");
  Feed feed = drain(sim, token, kAkwa, "customers", cursor);
  ASSERT_EQ(feed.changes.size(), 1u);
  EXPECT_EQ(feed.changes[0]["op_type"], "update");

  // A new op_id is essential here: under "op-u" the server would repeat its first answer and the
  // outdated base_version would never be looked at.
  update["op_id"] = "op-stale";
  Reply stale = push(sim, token, kAkwa, Json::array({update}));  // still based on the first version
  ASSERT_EQ(stale.body["conflicts"].size(), 1u);
  EXPECT_EQ(stale.body["conflicts"][0]["server_payload"]["name"], "Rose Mbida Ekani");

  // An update of an unknown customer is rejected, not turned into a creation.
  Json missing = customerOp("op-m", "01NOBODY", "Personne");
  missing["op_type"] = "update";
  EXPECT_EQ(push(sim, token, kAkwa, Json::array({missing})).body["results"][0]["status"], "rejected");
}

TEST(SyncApply, AnAppliedOrderLowersFollowedStockAndJoinsTheFeed) {
  SimProcess sim;
  const std::string token = tokenFor(sim, "gerant@akwa.demo");
  const std::string products = drain(sim, token, kAkwa, "products").cursor;
  const std::string orders = drain(sim, token, kAkwa, "orders").cursor;
  const std::string payments = drain(sim, token, kAkwa, "payments").cursor;
  // Guards the seed data: the line of 5 below only exceeds the stock while exactly 2 are left.
  ASSERT_EQ(variantOf(*record(sim, kAkwa, "products", "prd_tomate-concentree"), "var_tomate-concentree_1")["stock_quantity"], 2);

  // One line for each way stock can behave. Only the first two may show up in the product feed;
  // the other two must be sold without producing a product change.
  const Json lines = Json::array({riceLine(3),
                                  line("prd_tomate-concentree", "var_tomate-concentree_1", 750, 5),  // more than the 2 left
                                  line("prd_sel-iode", "var_sel-iode_1", 300, 1),                   // stock not followed
                                  line("prd_sac-cabas", nullptr, 200, 1)});                         // no variant
  Reply r = push(sim, token, kAkwa,
                 Json::array({orderOp("op-o", "01ORD", lines, "shop_akwa", "cus_mbarga"), paymentOp("op-p", "01PAY", "01ORD", "tra_orange_money", 24050)}));
  ASSERT_EQ(r.body["results"][0]["status"], "applied") << r.body.dump();
  ASSERT_EQ(r.body["results"][1]["status"], "applied") << r.body.dump();

  Feed moved = drain(sim, token, kAkwa, "products", products);
  std::map<std::string, Json> byId;
  for (const auto& c : moved.changes) {
    EXPECT_EQ(c["op_type"], "update");
    // A later change of the same product would overwrite an earlier one here. That is why both
    // sizes are checked below: two products, and one change for each.
    byId[c["entity_id"].get<std::string>()] = c["snapshot"];
  }
  ASSERT_EQ(byId.size(), 2u);
  ASSERT_EQ(moved.changes.size(), 2u);
  // 40 in stock minus the 3 sold.
  EXPECT_EQ(variantOf(byId["prd_riz-parfume-5kg"], "var_riz-parfume-5kg_1")["stock_quantity"], 37);
  // 2 minus 5 would be -3; the stock stops at 0 and the order is accepted all the same.
  EXPECT_EQ(variantOf(byId["prd_tomate-concentree"], "var_tomate-concentree_1")["stock_quantity"], 0);  // negative stock is off

  Feed sold = drain(sim, token, kAkwa, "orders", orders);
  ASSERT_EQ(sold.changes.size(), 1u);
  const Json& order = sold.changes[0]["snapshot"];
  EXPECT_EQ(order["id"], "01ORD");
  EXPECT_EQ(order["customer_id"], "cus_mbarga");
  // The push carried the customer's id only; the name was filled in by the server from its own
  // record.
  EXPECT_EQ(order["customer_name"], "Jean-Pierre Mbarga");
  // The device sends the status inside "billing"; the stored order also offers it at the top
  // level.
  EXPECT_EQ(order["billing_status"], "paid");
  EXPECT_EQ(order["source"], "POS");
  ASSERT_EQ(order["products"].size(), 4u);
  // The lines were sent without ids, so the server has to give each one its own.
  for (const auto& l : order["products"]) EXPECT_TRUE(l["id"].is_string());

  Feed paid = drain(sim, token, kAkwa, "payments", payments);
  ASSERT_EQ(paid.changes.size(), 1u);
  EXPECT_EQ(paid.changes[0]["snapshot"]["order_id"], "01ORD");
  EXPECT_EQ(paid.changes[0]["snapshot"]["treasury_account_id"], "tra_orange_money");
  EXPECT_EQ(paid.changes[0]["snapshot"]["amount"], 24050);
}

TEST(SyncApply, APartialFaultAnswersOnlyTheFirstOperations) {
  SimProcess sim;
  const std::string token = tokenFor(sim, "gerant@akwa.demo");
  // "count" is how many operations get through. Without "times" the fault hits a single request,
  // which lets the second push go through normally.
  addFault(sim, {{"path", kApply}, {"method", "POST"}, {"kind", "partial"}, {"count", 1}});
  const Json ops = Json::array({customerOp("op-1", "01C1", "Un"), customerOp("op-2", "01C2", "Deux"),
                                customerOp("op-3", "01C3", "Trois")});
  Reply cut = push(sim, token, kAkwa, ops);
  ASSERT_EQ(cut.body["results"].size(), 1u);
  EXPECT_TRUE(cut.body["conflicts"].empty());
  EXPECT_EQ(cut.body["results"][0]["op_id"], "op-1");
  EXPECT_TRUE(record(sim, kAkwa, "customers", "01C1"));
  // The operations left out of the answer were not applied either. This is what separates
  // "partial" from "lost".
  EXPECT_FALSE(record(sim, kAkwa, "customers", "01C2"));
  EXPECT_FALSE(record(sim, kAkwa, "customers", "01C3"));

  Reply whole = push(sim, token, kAkwa, ops);
  ASSERT_EQ(whole.body["results"].size(), 3u);
  // op-1 was already applied, so it gets its first answer again, while the other two are applied
  // for the first time.
  EXPECT_EQ(whole.body["results"][0], cut.body["results"][0]);
  for (const auto& r : whole.body["results"]) EXPECT_EQ(r["status"], "applied");
  Json counts = body(sim.client().Get("/__control/received"))["op_ids"];
  // op-2 and op-3 count twice although the first push did not apply them: receiving is logged
  // separately from applying. Json keeps its keys in order, so the ids must also appear in this
  // sequence.
  EXPECT_EQ(counts, (Json{{"op-1", 2}, {"op-2", 2}, {"op-3", 2}}));
}

// The push is applied whole but its answers are lost on the way: the replay gets the first
// answers and creates nothing twice.
TEST(SyncApply, ALostFaultAppliesEverythingAndAnswersOnlyTheFirstOperations) {
  SimProcess sim;
  const std::string token = tokenFor(sim, "gerant@akwa.demo");
  // Here "count" limits the answers alone, not the operations applied.
  addFault(sim, {{"path", kApply}, {"method", "POST"}, {"kind", "lost"}, {"count", 1}});
  const Json ops = Json::array({customerOp("op-1", "01C1", "Un"), customerOp("op-2", "01C2", "Deux")});
  Reply cut = push(sim, token, kAkwa, ops);
  ASSERT_EQ(cut.body["results"].size(), 1u);
  EXPECT_EQ(cut.body["results"][0]["op_id"], "op-1");
  EXPECT_TRUE(record(sim, kAkwa, "customers", "01C1"));
  // Applied although its answer never arrived. The device cannot tell this from the partial case,
  // so it has to send everything again.
  EXPECT_TRUE(record(sim, kAkwa, "customers", "01C2"));

  const auto before = records(sim, kAkwa, "customers").size();
  Reply replay = push(sim, token, kAkwa, ops);
  ASSERT_EQ(replay.body["results"].size(), 2u);
  EXPECT_EQ(replay.body["results"][0], cut.body["results"][0]);
  EXPECT_EQ(replay.body["results"][1]["status"], "applied");
  // The count is unchanged, so the replay of op-2 returned a stored answer and did not add a
  // customer.
  EXPECT_EQ(records(sim, kAkwa, "customers").size(), before);
}

TEST(SyncApply, ARejectFaultRefusesEveryOperationOfOneRequest) {
  SimProcess sim;
  const std::string token = tokenFor(sim, "gerant@akwa.demo");
  // The fault's text becomes the error of each operation. The request itself is answered normally,
  // so the refusal sits in the results.
  addFault(sim, {{"path", kApply}, {"kind", "reject"}, {"text", "Service en maintenance."}});
  const Json ops = Json::array({customerOp("op-1", "01C1", "Un"), orderOp("op-2", "01O2", Json::array({riceLine(1)}))});
  Reply refused = push(sim, token, kAkwa, ops);
  ASSERT_EQ(refused.body["results"].size(), 2u);
  for (const auto& r : refused.body["results"]) {
    EXPECT_EQ(r["status"], "rejected");
    EXPECT_EQ(r["error"], "Service en maintenance.");
  }
  EXPECT_FALSE(record(sim, kAkwa, "customers", "01C1"));
  EXPECT_FALSE(record(sim, kAkwa, "orders", "01O2"));

  // The same op_ids now succeed. A rejection caused by the fault is not kept as the operation's
  // first answer, otherwise this replay would be refused again.
  Reply later = push(sim, token, kAkwa, ops);
  for (const auto& r : later.body["results"]) EXPECT_EQ(r["status"], "applied") << r.dump();
  EXPECT_TRUE(record(sim, kAkwa, "orders", "01O2"));
}

TEST(SyncControl, ChurnRewritesThatManyRecordsAndTheNextPullBringsExactlyThem) {
  SimProcess sim;
  const std::string token = tokenFor(sim, "gerant@akwa.demo");
  const Json before = records(sim, kAkwa, "products");
  // Churning 3 records must leave some untouched; otherwise the check for exactly three changes
  // would prove little.
  ASSERT_GT(before.size(), 3u);
  const Feed start = drain(sim, token, kAkwa, "products");

  // Posts a raw body and returns the status. The three calls cover a missing count, a negative one
  // and text that is not JSON.
  auto bad = [&](const std::string& b) { return sim.client().Post("/__control/churn", b, "application/json")->status; };
  EXPECT_EQ(bad(R"({"company_id":"cmp_akwa","entity":"products"})"), 400);
  EXPECT_EQ(bad(R"({"company_id":"cmp_akwa","entity":"products","count":-1})"), 400);
  EXPECT_EQ(bad("pas du json"), 400);

  Json answer = body(sim.client().Post("/__control/churn", R"({"company_id":"cmp_akwa","entity":"products","count":3})",
                                       "application/json"));
  EXPECT_EQ(answer["changed"], 3);
  const Feed next = drain(sim, token, kAkwa, "products", start.cursor);
  ASSERT_EQ(next.changes.size(), 3u);
  for (const auto& c : next.changes) {
    EXPECT_EQ(c["op_type"], "update");
    const auto id = c["entity_id"].get<std::string>();
    // Points into "before", which is not modified, so the pointer stays valid. It remains null
    // when the feed names a product that did not exist earlier.
    const Json* old = nullptr;
    for (const auto& p : before)
      if (p["id"] == id) old = &p;
    ASSERT_NE(old, nullptr) << id;
    // Churn raises the price by exactly 1 and moves updated_at forward, so a rewritten record
    // differs visibly from its old copy.
    EXPECT_EQ(c["snapshot"]["price"].get<double>(), (*old)["price"].get<double>() + 1) << id;
    EXPECT_GT(c["snapshot"]["updated_at"].get<long long>(), (*old)["updated_at"].get<long long>()) << id;
  }

  // More than there are: every record once, and nothing of another company.
  answer = body(sim.client().Post("/__control/churn", R"({"company_id":"cmp_akwa","entity":"products","count":100000})",
                                  "application/json"));
  // A count above the number of records is cut down to it, so asking for 100000 is not an error.
  EXPECT_EQ(answer["changed"], before.size());
  // Drained from the cursor after the first churn, so its three changes are not counted again and
  // each product appears once.
  EXPECT_EQ(drain(sim, token, kAkwa, "products", next.cursor).changes.size(), before.size());
}
