#pragma once
// Starts a real vorena-platform-sim on a free port with a fresh state file and the control
// endpoint, for the lifetime of one test; talks to it with a plain HTTP client.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorena::simtest {

using Json = nlohmann::ordered_json;

class SimProcess {
 public:
  explicit SimProcess(std::vector<std::string> extraArgs = {}, bool control = true) {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() / ("vorena-sim-" + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    std::vector<std::string> args = {VORENA_SIM_BINARY, "--port", "0", "--state", (dir_ / "state.db").string(),
                                     "--reset"};
    if (control) args.push_back("--control");
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    char line[256] = {};
    if (!fgets(line, sizeof line, f)) throw std::runtime_error("simulator did not start");
    fclose(f);
    std::string text = line;
    auto at = text.find("http://localhost:");
    if (at == std::string::npos) throw std::runtime_error("unexpected first line: " + text);
    port_ = std::stoi(text.substr(at + 17));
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

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

inline Json body(const httplib::Result& r) {
  if (!r) return Json();
  return Json::parse(r->body, nullptr, false);
}

}  // namespace vorena::simtest
