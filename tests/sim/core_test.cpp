// The simulator's shared plumbing: start-up line, CORS, control endpoint, faults, stop.
#include <sys/wait.h>

#include "sim_fixture.hpp"

using namespace vorena::simtest;

TEST(SimCore, PreflightAndAnswersCarryCors) {
  SimProcess sim;
  auto c = sim.client();
  // The names go out in lower case, as a browser sends them, but the loop below searches for the
  // capitalised forms. std::string::find is case-sensitive, so the answer must spell them exactly
  // that way.
  httplib::Headers h = {{"Origin", "vorena://app"}, {"Access-Control-Request-Method", "POST"},
                        {"Access-Control-Request-Headers", "authorization, content-type, x-company, x-device-id"}};
  auto pre = c.Options("/oauth/connect/sync/apply", h);
  ASSERT_TRUE(pre);
  EXPECT_EQ(pre->status, 204);
  EXPECT_EQ(pre->get_header_value("Access-Control-Allow-Origin"), "*");
  std::string allowed = pre->get_header_value("Access-Control-Allow-Headers");
  for (const char* name : {"Authorization", "Content-Type", "X-Company", "X-Device-Id"})
    EXPECT_NE(allowed.find(name), std::string::npos) << name;
  // No route matches this path, so it shows that the origin header is not tied to known endpoints.
  auto any = c.Get("/nothing-here");
  ASSERT_TRUE(any);
  EXPECT_EQ(any->get_header_value("Access-Control-Allow-Origin"), "*");
  // A repeated value makes the webview refuse the answer.
  EXPECT_EQ(any->headers.count("Access-Control-Allow-Origin"), 1u);
  EXPECT_EQ(pre->headers.count("Access-Control-Allow-Origin"), 1u);
}

TEST(SimCore, RecordsWrittenThroughControlGetIncreasingNumbersPerCompany) {
  SimProcess sim;
  auto c = sim.client();
  // Writes one record and returns the sequence number given to the change. Both companies can use
  // the id "t1", because the company is part of each request.
  auto put = [&](const char* company, const char* id) {
    Json b = {{"company_id", company}, {"entity", "taxes"}, {"id", id}, {"snapshot", {{"id", id}, {"name", "TVA"}}}};
    return body(c.Post("/__control/records", b.dump(), "application/json"))["seq"].get<long>();
  };
  long a1 = put("company-x", "t1"), a2 = put("company-x", "t2"), b1 = put("company-y", "t1");
  // Compared with a1 rather than a fixed number, so the company's count may start anywhere. With
  // a1 = 1 and a2 = 2, a separate count gives b1 = 1, while a shared one would give 3 and fail the
  // next check.
  EXPECT_EQ(a2, a1 + 1);
  EXPECT_LT(b1, a2);  // each company counts on its own
  // Leaving out the snapshot turns the same request into a deletion. It takes a number like any
  // write (a2 + 1), but repeating it changes nothing and answers 0.
  Json del = {{"company_id", "company-x"}, {"entity", "taxes"}, {"id", "t1"}};
  EXPECT_EQ(body(c.Post("/__control/records", del.dump(), "application/json"))["seq"], a2 + 1);
  EXPECT_EQ(body(c.Post("/__control/records", del.dump(), "application/json"))["seq"], 0);  // already gone
}

TEST(SimCore, FaultsApplyToTheNextMatchingRequestsOnly) {
  SimProcess sim;
  auto c = sim.client();
  // Two uses: the loop consumes both, then the third request gets the ordinary 404 of an unknown
  // path.
  Json fault = {{"path", "/probe"}, {"kind", "status"}, {"status", 503}, {"times", 2}, {"body", {{"message", "maintenance"}}}};
  ASSERT_EQ(c.Post("/__control/faults", fault.dump(), "application/json")->status, 200);
  for (int i = 0; i < 2; ++i) {
    auto r = c.Get("/probe");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    EXPECT_EQ(body(r)["message"], "maintenance");
  }
  EXPECT_EQ(c.Get("/probe")->status, 404);

  Json drop = {{"path", "/probe"}, {"kind", "drop"}};
  c.Post("/__control/faults", drop.dump(), "application/json");
  auto dropped = c.Get("/probe");
  // A dropped connection may reach the client as no result or as an incomplete answer, so only a
  // 200 with a body counts as failure.
  EXPECT_FALSE(dropped && dropped->status == 200 && !dropped->body.empty());

  // No "times" here: the fault serves one request, and the second GET finds nothing. The file name
  // in the header is the last segment of the path.
  Json file = {{"path", "/fichiers/caisse.txt"}, {"kind", "attachment"}, {"text", "contenu offert"}};
  c.Post("/__control/faults", file.dump(), "application/json");
  auto offered = c.Get("/fichiers/caisse.txt");
  ASSERT_TRUE(offered);
  EXPECT_EQ(offered->status, 200);
  EXPECT_EQ(offered->get_header_value("Content-Disposition"), "attachment; filename=\"caisse.txt\"");
  EXPECT_EQ(offered->body, "contenu offert");
  EXPECT_EQ(c.Get("/fichiers/caisse.txt")->status, 404);
}

TEST(SimCore, ACutNetworkDropsEveryRequestButControlUntilItIsBackOrReset) {
  SimProcess sim;
  auto c = sim.client();
  // Any status counts as answered provided there is a body, so an error answer still proves that
  // the network is up.
  auto answered = [&](const char* path) {
    auto r = c.Get(path);
    return r && !r->body.empty();
  };
  // Baseline before the cut: without it, a path that never answers would pass the checks below.
  ASSERT_TRUE(answered("/oauth/connect/sync/changes"));
  ASSERT_EQ(c.Post("/__control/network", R"({"up":false})", "application/json")->status, 200);
  for (const char* path : {"/oauth/connect/sync/changes", "/probe", "/admin"}) EXPECT_FALSE(answered(path)) << path;
  // Control has to stay reachable while the network is down, or no request could bring it back up.
  auto records = c.Get("/__control/records?company_id=cmp_akwa&entity=shops");
  ASSERT_TRUE(records);
  EXPECT_EQ(records->status, 200);

  ASSERT_EQ(c.Post("/__control/network", R"({"up":true})", "application/json")->status, 200);
  EXPECT_TRUE(answered("/oauth/connect/sync/changes"));
  // Cut again so that the reset alone accounts for the answer that follows.
  c.Post("/__control/network", R"({"up":false})", "application/json");
  c.Post("/__control/reset", "{}", "application/json");
  EXPECT_TRUE(answered("/oauth/connect/sync/changes"));
  // "up" must be a boolean; a string is refused.
  EXPECT_EQ(c.Post("/__control/network", R"({"up":"non"})", "application/json")->status, 400);
}

TEST(SimCore, ControlIsClosedWithoutTheOption) {
  SimProcess sim({}, /*control=*/false);
  auto c = sim.client();
  Json fault = {{"path", "/"}, {"kind", "status"}, {"status", 500}};
  auto r = c.Post("/__control/faults", fault.dump(), "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  // Closed control answers 404, like a path that does not exist.
  EXPECT_EQ(c.Post("/__control/reset", "{}", "application/json")->status, 404);
}

TEST(SimCore, StopsCleanlyOnSigterm) {
  auto sim = std::make_unique<SimProcess>();
  pid_t pid = sim->pid();
  kill(pid, SIGTERM);
  int status = 0;
  // Blocks until the child ends. WIFEXITED is false for a process killed by a signal, so SIGTERM's
  // default action would fail here: the simulator must handle it and exit with 0.
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Without --state the state lives in the user's data folder, as `make run` expects it.
TEST(SimCore, WithoutAStateFileTheStateIsInTheUsersDataFolder) {
  // The random suffix keeps concurrent runs out of each other's folders.
  const auto dir = std::filesystem::temp_directory_path() / ("vorena-sim-home-" + std::to_string(std::random_device{}()));
  struct Case {
    std::vector<std::pair<std::string, std::string>> environment;
    std::filesystem::path state;
  };
  // An empty XDG_DATA_HOME counts as unset, so the second case falls back to .local/share under
  // HOME.
  for (const auto& c : {Case{{{"XDG_DATA_HOME", (dir / "data").string()}}, dir / "data/vorena-platform-sim/state.db"},
                        Case{{{"XDG_DATA_HOME", ""}, {"HOME", (dir / "home").string()}},
                             dir / "home/.local/share/vorena-platform-sim/state.db"}}) {
    {
      // The inner block destroys sim before its folder is removed below.
      SimProcess sim({.ownState = false, .environment = c.environment});
      EXPECT_TRUE(std::filesystem::exists(c.state)) << c.state;
    }
    // Clears the folder between cases, so neither can pass on files left by the other.
    std::filesystem::remove_all(dir);
  }
}
