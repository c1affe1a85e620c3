// What only the Secret Service keychain does: every operation without a session bus says the
// keychain is unavailable. What every keychain does is the contract's (keychain_contract_test.cpp).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "auth/session.hpp"
#include "platform/linux/keychain_libsecret.hpp"

using namespace vorena;
using platform::SecretServiceKeychain;

namespace {

// Re-run of this binary with an unusable bus address: prints what each operation answered, its
// code's name then its text.
// It has to be a fresh process because libsecret keeps its first connection for good.
const bool kProbeRan = [] {
  if (!std::getenv("VORENA_KEYCHAIN_NO_BUS_PROBE")) return false;
  SecretServiceKeychain keychain;
  auth::SessionStore store(keychain);
  auto loaded = store.load();
  Status saved = store.save({"t", "Bearer", std::nullopt, std::nullopt, nullptr});
  Status cleared = store.clear();
  auto line = [](const auto& r) { return r.ok() ? std::string("ok") : codeName(r.code()) + (" " + r.error()); };
  std::printf("%s\n%s\n%s\n", line(loaded).c_str(), line(saved).c_str(), line(cleared).c_str());
  std::fflush(stdout);
  std::_Exit(0);
}();

TEST(SecretServiceUnavailable, EveryOperationSaysTheKeychainIsUnavailable) {
  std::string command = "env VORENA_KEYCHAIN_NO_BUS_PROBE=1 DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/vorena-bus "
                        "/proc/" + std::to_string(getpid()) + "/exe 2>/dev/null";
  FILE* child = popen(command.c_str(), "r");
  ASSERT_NE(child, nullptr);
  std::vector<std::string> lines;
  char buffer[1024];
  while (std::fgets(buffer, sizeof buffer, child)) {
    std::string line = buffer;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    lines.push_back(line);
  }
  pclose(child);
  ASSERT_EQ(lines.size(), 3u);
  const std::string unavailable = "unavailable Trousseau indisponible: ";
  for (const auto& line : lines) EXPECT_EQ(line.rfind(unavailable, 0), 0u) << line;
  EXPECT_GT(lines[0].size(), unavailable.size());
}

}  // namespace
