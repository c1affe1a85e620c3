// The Secret Service back end against a real keyring (gnome-keyring in the private D-Bus
// session of scripts/with-session.sh). Without that session these tests fail on purpose.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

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

struct SecretServiceTest : ::testing::Test {
  SecretServiceKeychain keychain;

  void SetUp() override {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
      FAIL() << "No D-Bus session: run the host tests through scripts/with-session.sh, which starts a "
                "private session bus with an unlocked gnome-keyring.";
    Status probe = keychain.write(service, "probe", "x");
    ASSERT_TRUE(probe.ok()) << "The Secret Service cannot store an item: " << probe.error();
    keychain.remove(service, "probe");
  }
  void TearDown() override {
    for (const char* a : {"one", "two"}) keychain.remove(service, a);
    auth::SessionStore(keychain).clear();
  }

  std::string service = "com.vorena.desktop.test-" + std::to_string(std::random_device{}());
};

TEST_F(SecretServiceTest, ItemsByServiceAndAccount) {
  const std::string secret = "v2:1:{\"n\":\"é€\xF0\x9F\x98\x80\"}";
  ASSERT_TRUE(keychain.write(service, "one", secret).ok());
  ASSERT_TRUE(keychain.write(service, "two", "other").ok());
  auto one = keychain.read(service, "one");
  ASSERT_TRUE(one.ok()) << one.error();
  EXPECT_EQ(one.value(), secret);
  EXPECT_EQ(keychain.read(service, "two").value(), "other");
  EXPECT_EQ(keychain.read(service + ".x", "one").code(), ErrorCode::NotFound);

  ASSERT_TRUE(keychain.write(service, "one", "replaced").ok());
  EXPECT_EQ(keychain.read(service, "one").value(), "replaced");

  EXPECT_TRUE(keychain.remove(service, "one").ok());
  EXPECT_EQ(keychain.read(service, "one").code(), ErrorCode::NotFound);
  EXPECT_EQ(keychain.remove(service, "one").code(), ErrorCode::NotFound);
  EXPECT_EQ(keychain.read(service, "two").value(), "other");
}

TEST_F(SecretServiceTest, SessionRoundTripInChunks) {
  auth::SessionStore store(keychain);
  auth::StoredSession big{std::string(2000, 'k') + "\xF0\x9F\x98\x80", "Bearer", std::string("openid"), 1700000000u,
                          nullptr};
  ASSERT_TRUE(store.save(big).ok());
  auto first = keychain.read(auth::kKeychainService, "oauth_session");
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first.value().rfind("v2:3:", 0), 0u);
  EXPECT_TRUE(keychain.read(auth::kKeychainService, "oauth_session.2").ok());
  auto loaded = store.load();
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  ASSERT_TRUE(loaded.value().has_value());
  EXPECT_EQ(*loaded.value(), big);

  // Other tools find the item by the same attributes.
  FILE* tool = popen("secret-tool lookup service com.vorena.desktop account oauth_session", "r");
  ASSERT_NE(tool, nullptr);
  char head[6] = {};
  std::size_t n = std::fread(head, 1, 5, tool);
  pclose(tool);
  EXPECT_EQ(std::string(head, n), "v2:3:");

  auth::StoredSession small{"short", "Bearer", std::nullopt, std::nullopt, {{"id", 1}}};
  ASSERT_TRUE(store.save(small).ok());
  EXPECT_EQ(keychain.read(auth::kKeychainService, "oauth_session.1").code(), ErrorCode::NotFound);
  EXPECT_EQ(keychain.read(auth::kKeychainService, "oauth_session.2").code(), ErrorCode::NotFound);
  EXPECT_EQ(*store.load().value(), small);

  ASSERT_TRUE(store.clear().ok());
  EXPECT_EQ(keychain.read(auth::kKeychainService, "oauth_session").code(), ErrorCode::NotFound);
  auto none = store.load();
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none.value().has_value());
}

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
