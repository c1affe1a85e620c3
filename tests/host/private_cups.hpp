#pragma once
// A private CUPS scheduler for one test (tests/support/private-cups.sh): raw queues that deliver
// to capture printers, and the CUPS backend pointed at it. Not skipped when the scheduler cannot
// start: CI installs it (scripts/deps.sh), and a silent skip would hide that the system printing
// path is untested. Use from the test's thread.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "capture_printer.hpp"
#include "host_fixture.hpp"
#include "platform/linux/print_queue_cups.hpp"

#ifndef VORENA_PRIVATE_CUPS_SCRIPT
#error "VORENA_PRIVATE_CUPS_SCRIPT must name tests/support/private-cups.sh"
#endif

namespace vorena::test {

class PrivateCups {
 public:
  using Bytes = std::vector<std::uint8_t>;

  PrivateCups() {
    auto [status, out] = runShell(script("start '" + dir_.string() + "'"));
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("CUPS_SERVER=", 0) == 0) socket_ = line.substr(12);
    if (status != 0 || socket_.empty())
      ADD_FAILURE() << "the private CUPS scheduler did not start (Debian packages cups and cups-client):\n" << out;
  }
  ~PrivateCups() {
    runShell(script("stop '" + dir_.string() + "'"));
    std::filesystem::remove_all(dir_);
  }
  PrivateCups(const PrivateCups&) = delete;
  PrivateCups& operator=(const PrivateCups&) = delete;

  bool started() const { return !socket_.empty(); }

  // A raw queue delivering to a capture printer of its own.
  void addQueue(const std::string& name, bool makeDefault = false) {
    auto& printer = printers_[name] = std::make_unique<CapturePrinter>();
    auto [status, out] = runShell(script("queue '" + dir_.string() + "' '" + name + "' socket://127.0.0.1:" +
                                         std::to_string(printer->port()) + (makeDefault ? " default" : "")));
    EXPECT_EQ(status, 0) << out;
  }

  // The backend, with the C locale: lp's messages are compared word for word.
  platform::CupsPrintQueue backend() const {
    return platform::CupsPrintQueue({{"CUPS_SERVER", socket_}, {"LANG", "C"}, {"LC_ALL", "C"}});
  }

  // What the queue's printer received, job by job; on a shortfall, why the scheduler says it failed.
  std::vector<Bytes> delivered(const std::string& queue, std::size_t jobs) {
    auto got = printers_.at(queue)->waitForConnections(jobs);
    if (got.size() < jobs) {
      std::ifstream log(dir_ / "log" / "error_log");
      ADD_FAILURE() << got.size() << " of " << jobs << " jobs reached " << queue << "; scheduler log:\n"
                    << std::string(std::istreambuf_iterator<char>(log), {});
    }
    return got;
  }
  std::size_t accepted(const std::string& queue) const { return printers_.at(queue)->accepted(); }

 private:
  static std::string script(const std::string& args) {
    return std::string("bash '") + VORENA_PRIVATE_CUPS_SCRIPT + "' " + args;
  }

  std::filesystem::path dir_ = freshTempDir("cups");
  std::string socket_;
  std::map<std::string, std::unique_ptr<CapturePrinter>> printers_;
};

}  // namespace vorena::test
