// What every keychain must do, as one table of cases run against the in-memory keychain and
// against the Secret Service (gnome-keyring in the private D-Bus session of scripts/with-session.sh;
// without that session the Secret Service cases fail on purpose).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <random>

#include "auth/session.hpp"
#include "platform/linux/keychain_libsecret.hpp"
#include "platform/memory_keychain.hpp"

using namespace vorena;

namespace {

// A keychain as a test uses it, and as any other program sees it.
class KeychainBackend {
 public:
  // Virtual because the tests own their backend through a pointer to this base.
  virtual ~KeychainBackend() = default;
  virtual platform::Keychain& keychain() = 0;
  // The item's secret as another program finds it by the same service and account.
  virtual std::optional<std::string> foundOutside(const std::string& service, const std::string& account) = 0;
};

class MemoryBackend final : public KeychainBackend {
 public:
  platform::Keychain& keychain() override { return fake_; }
  // No other program can see this memory, so the fake's own content stands in for the outside
  // view.
  std::optional<std::string> foundOutside(const std::string& service, const std::string& account) override {
    return fake_.get(service, account);
  }

 private:
  platform::MemoryKeychain fake_;
};

class SecretServiceBackend final : public KeychainBackend {
 public:
  platform::Keychain& keychain() override { return keychain_; }
  std::optional<std::string> foundOutside(const std::string& service, const std::string& account) override {
    // Runs the command-line client as a separate process, so the lookup does not go through the
    // class under test. The names sit between single quotes and so must contain none.
    FILE* tool = ::popen(("secret-tool lookup service '" + service + "' account '" + account + "' 2>/dev/null").c_str(), "r");
    if (!tool) return std::nullopt;
    std::string secret;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, tool)) secret.append(buffer, n);
    // The exit status tells an absent item from one holding an empty secret; the output alone
    // would be empty for both.
    return ::pclose(tool) == 0 ? std::optional(secret) : std::nullopt;
  }

 private:
  platform::SecretServiceKeychain keychain_;
};

// ---- the cases ------------------------------------------------------------------------------

void itemsByServiceAndAccount(KeychainBackend& backend, const std::string& service) {
  auto& keychain = backend.keychain();
  // Quotes and characters of two, three and four bytes in UTF-8 show that the secret comes back
  // byte for byte.
  const std::string secret = "v2:1:{\"n\":\"é€\xF0\x9F\x98\x80\"}";
  ASSERT_TRUE(keychain.write(service, "one", secret).ok());
  ASSERT_TRUE(keychain.write(service, "two", "other").ok());
  auto one = keychain.read(service, "one");
  ASSERT_TRUE(one.ok()) << one.error();
  EXPECT_EQ(one.value(), secret);
  EXPECT_EQ(keychain.read(service, "two").value(), "other");
  // The same account under a longer service name is another item: the service has to match in
  // full, not as a prefix.
  EXPECT_EQ(keychain.read(service + ".x", "one").code(), ErrorCode::NotFound);
  EXPECT_EQ(backend.foundOutside(service, "one"), secret);

  // Writing to an existing pair replaces the secret and does not fail as a duplicate.
  ASSERT_TRUE(keychain.write(service, "one", "replaced").ok());
  EXPECT_EQ(keychain.read(service, "one").value(), "replaced");

  EXPECT_TRUE(keychain.remove(service, "one").ok());
  EXPECT_EQ(keychain.read(service, "one").code(), ErrorCode::NotFound);
  // Removing an absent item reports NotFound, and the other account under the same service is
  // untouched.
  EXPECT_EQ(keychain.remove(service, "one").code(), ErrorCode::NotFound);
  EXPECT_EQ(keychain.read(service, "two").value(), "other");
  EXPECT_EQ(backend.foundOutside(service, "one"), std::nullopt);
}

// The session store's own service and accounts: what the application keeps between starts.
void theSessionRoundTripsInChunks(KeychainBackend& backend, const std::string&) {
  auto& keychain = backend.keychain();
  auth::SessionStore store(keychain);
  // The token alone is 2004 bytes, 2000 letters and one four-byte character, which the store
  // splits over several items. The equality check after loading shows that the pieces join again
  // without damage.
  auth::StoredSession big{std::string(2000, 'k') + "\xF0\x9F\x98\x80", "Bearer", std::string("openid"), 1700000000u,
                          nullptr};
  ASSERT_TRUE(store.save(big).ok());
  auto first = keychain.read(auth::kKeychainService, "oauth_session");
  ASSERT_TRUE(first.ok()) << first.error();
  // Three pieces: the first item has no number, so the last one is oauth_session.2.
  EXPECT_EQ(first.value().rfind("v2:3:", 0), 0u);
  EXPECT_TRUE(keychain.read(auth::kKeychainService, "oauth_session.2").ok());
  auto loaded = store.load();
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  ASSERT_TRUE(loaded.value().has_value());
  EXPECT_EQ(*loaded.value(), big);

  // Other programs find the item by the same attributes.
  EXPECT_EQ(backend.foundOutside(auth::kKeychainService, "oauth_session").value_or("").substr(0, 5), "v2:3:");

  // Saving a shorter session over a longer one must also delete the numbered items, or pieces of
  // the old token would stay in the keychain.
  auth::StoredSession small{"short", "Bearer", std::nullopt, std::nullopt, {{"id", 1}}};
  ASSERT_TRUE(store.save(small).ok());
  EXPECT_EQ(keychain.read(auth::kKeychainService, "oauth_session.1").code(), ErrorCode::NotFound);
  EXPECT_EQ(keychain.read(auth::kKeychainService, "oauth_session.2").code(), ErrorCode::NotFound);
  EXPECT_EQ(*store.load().value(), small);

  ASSERT_TRUE(store.clear().ok());
  EXPECT_EQ(keychain.read(auth::kKeychainService, "oauth_session").code(), ErrorCode::NotFound);
  // An empty store loads as a success without a session, so a first start is not an error.
  auto none = store.load();
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none.value().has_value());
}

// ---- the table over both backends --------------------------------------------------------------

struct Backend {
  const char* name;
  // A factory and not an instance: each test gets its own backend, and the Secret Service one is
  // built only after the check for a session bus.
  std::function<std::unique_ptr<KeychainBackend>()> make;
  bool needsSessionBus;
};
struct Case {
  const char* name;
  void (*run)(KeychainBackend&, const std::string& service);
};

class KeychainContract : public ::testing::TestWithParam<std::tuple<Backend, Case>> {
 protected:
  void SetUp() override {
    // FAIL returns from SetUp before a backend exists, and TearDown still runs afterwards, hence
    // its null check.
    if (std::get<0>(GetParam()).needsSessionBus && !std::getenv("DBUS_SESSION_BUS_ADDRESS"))
      FAIL() << "No D-Bus session: run the host tests through scripts/with-session.sh, which starts a "
                "private session bus with an unlocked gnome-keyring.";
    backend = std::get<0>(GetParam()).make();
    // A trial write makes an unusable keychain fail here with a clear message, before the case
    // fails on some later comparison.
    Status probe = backend->keychain().write(service, "probe", "x");
    ASSERT_TRUE(probe.ok()) << "The keychain cannot store an item: " << probe.error();
    backend->keychain().remove(service, "probe");
  }
  void TearDown() override {
    if (!backend) return;
    // Clears what a case that stopped halfway left behind. The results are ignored because the
    // items are usually gone already.
    for (const char* a : {"one", "two"}) backend->keychain().remove(service, a);
    // The session case uses the application's fixed service name, which the random suffix below
    // does not cover, so its items are cleared separately.
    auth::SessionStore(backend->keychain()).clear();
  }

  std::unique_ptr<KeychainBackend> backend;
  // The random suffix keeps a run apart from items that an earlier or parallel run left in the
  // same keyring.
  const std::string service = "com.vorena.desktop.test-" + std::to_string(std::random_device{}());
};

TEST_P(KeychainContract, Holds) { std::get<1>(GetParam()).run(*backend, service); }

// Two backends times two cases give four tests. A new backend or case added to its list is
// combined with the whole other list.
INSTANTIATE_TEST_SUITE_P(
    Keychain, KeychainContract,
    ::testing::Combine(::testing::Values(Backend{"Memory", [] { return std::make_unique<MemoryBackend>(); }, false},
                                         Backend{"SecretService", [] { return std::make_unique<SecretServiceBackend>(); }, true}),
                       ::testing::Values(Case{"ItemsByServiceAndAccount", itemsByServiceAndAccount},
                                         Case{"TheSessionRoundTripsInChunks", theSessionRoundTripsInChunks})),
    [](const auto& info) {
      // Yields names such as Memory_ItemsByServiceAndAccount. GoogleTest accepts only letters,
      // digits and underscores here, so the names in both tables have to keep to those.
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

}  // namespace
