#pragma once
// Starts a real vorena-platform-sim on a free port with a fresh state file and the control
// endpoint, for the lifetime of one test; talks to it with a plain HTTP client. Given
// "--https-port", it also waits for the update server and knows its port and certificate.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorena::simtest {

using Json = nlohmann::ordered_json;

struct SimOptions {
  std::vector<std::string> args;  // after the fixture's own
  bool control = true;
  bool ownState = true;  // false: no --state, the simulator's default place
  std::vector<std::pair<std::string, std::string>> environment;  // set on top of the test's
};

class SimProcess {
 public:
  explicit SimProcess(std::vector<std::string> extraArgs = {}, bool control = true)
      : SimProcess(SimOptions{std::move(extraArgs), control}) {}

  explicit SimProcess(SimOptions options) {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() / ("vorena-sim-" + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    std::vector<std::string> args = {VORENA_SIM_BINARY, "--port", "0", "--reset"};
    if (options.ownState) args.insert(args.end(), {"--state", (dir_ / "state.db").string()});
    if (options.control) args.push_back("--control");
    args.insert(args.end(), options.args.begin(), options.args.end());
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    const bool updateServer = std::find(args.begin(), args.end(), "--https-port") != args.end();
    std::string text;
    char line[512] = {};
    for (int lines = updateServer ? 2 : 1; lines > 0 && fgets(line, sizeof line, f); --lines) text += line;
    fclose(f);
    auto after = [&text](const std::string& prefix) -> std::optional<std::string> {
      auto at = text.find(prefix);
      if (at == std::string::npos) return std::nullopt;
      return text.substr(at + prefix.size());
    };
    auto http = after("listening on http://localhost:");
    if (!http) throw std::runtime_error("unexpected simulator output: " + text);
    port_ = std::stoi(*http);
    if (updateServer) {
      auto https = after("update server on https://localhost:");
      auto certificate = after("(certificate ");
      if (!https || !certificate) throw std::runtime_error("no update server in the simulator output: " + text);
      httpsPort_ = std::stoi(*https);
      certificate_ = certificate->substr(0, certificate->find(')'));
    }
  }
  ~SimProcess() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    std::filesystem::remove_all(dir_);
  }
  int port() const { return port_; }
  std::string base() const { return "http://localhost:" + std::to_string(port_); }
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(10, 0);
    return c;
  }
  pid_t pid() const { return pid_; }
  int httpsPort() const { return httpsPort_; }
  const std::filesystem::path& certificate() const { return certificate_; }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  int httpsPort_ = 0;
  std::filesystem::path certificate_;
};

inline Json body(const httplib::Result& r) {
  if (!r) return Json();
  return Json::parse(r->body, nullptr, false);
}

// An embedded (or access) token for any user id, issued through the control endpoint.
inline std::string issueToken(httplib::Client& c, const std::string& company, const std::string& user,
                              std::optional<int> ttl = std::nullopt, const std::string& kind = "embed",
                              const std::string& email = "") {
  Json req = {{"user_id", user}, {"company_id", company}, {"email", email.empty() ? user + "@test.demo" : email},
              {"kind", kind}};
  if (ttl) req["ttl"] = *ttl;
  auto r = c.Post("/__control/admin-token", req.dump(), "application/json");
  if (!r || r->status != 200) throw std::runtime_error("token not issued");
  return body(r)["access_token"].get<std::string>();
}

// Writes a record (a change in the company's feed) through the control endpoint.
inline void putRecord(httplib::Client& c, const std::string& company, const std::string& entity, const Json& snapshot) {
  Json req = {{"company_id", company}, {"entity", entity}, {"id", snapshot["id"]}, {"snapshot", snapshot}};
  auto r = c.Post("/__control/records", req.dump(), "application/json");
  ASSERT_TRUE(r && r->status == 200) << entity;
}

}  // namespace vorena::simtest
