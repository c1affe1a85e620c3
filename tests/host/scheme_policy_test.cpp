#include <gtest/gtest.h>

#include <fstream>

#include "brotli_text.hpp"
#include "host_fixture.hpp"
#include "base/text.hpp"
#include "web/origins.hpp"
#include "web/scheme_policy.hpp"

using namespace vorena;
using vorena::web::SchemePolicy;
using vorena::web::WebResponse;
namespace fs = std::filesystem;

namespace {

// The name must match exactly, case included. A missing header and one with an empty value both
// give "".
std::string header(const WebResponse& r, const std::string& name) {
  for (const auto& [n, v] : r.headers)
    if (n == name) return v;
  return {};
}

struct Schemes : ::testing::Test {
  std::string html = "<html>app</html>";
  // `files` keeps a raw pointer into this buffer and `policy` is built from `files`, so the
  // declaration order matters and `packed` must not be changed afterwards.
  std::vector<unsigned char> packed = test::brotliCompress(html);
  std::vector<ui::EmbeddedFile> files = {
      {"/index.html", "text/html; charset=utf-8", packed.data(), packed.size(), html.size()}};
  fs::path data = test::freshTempDir("schemes");
  fs::path media = data / "vorena" / "media";
  static constexpr const char* kKey = "5f3a9c0e7b21d48e";
  // Built before SetUp runs, so the media folder does not exist yet when the policy receives its
  // path.
  SchemePolicy policy{appConfig().appUrl, files, media, kKey};

  void SetUp() override {
    fs::create_directories(media / "products");
    // The space and the accent make the percent-encoding count. The temporary stream closes at the
    // end of the statement, so the bytes are on disk before a test asks for them.
    std::ofstream(media / "products" / "Zoé Martin.png") << "png";
    std::ofstream(data / "secret.txt") << "secret";
  }
  void TearDown() override { fs::remove_all(data); }

  static std::string assetPath(const fs::path& file, const std::string& key = kKey) {
    return "/" + key + "/" + text::percentEncode(file.string());
  }
};

TEST_F(Schemes, AppFilesCarryThePolicyAndFallBackToTheIndex) {
  // "/pos" names no bundled file and still gets the index with 200, and the query in
  // "/index.html?x=1" does not spoil the lookup.
  for (const char* path : {"/", "/pos", "/index.html?x=1"}) {
    auto r = policy.app(std::string("vorena://app") + path, path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.body, html) << path;
    EXPECT_EQ(r.mime, "text/html; charset=utf-8");
    EXPECT_EQ(header(r, "Content-Security-Policy"), web::contentSecurityPolicy(appConfig().appUrl));
    EXPECT_EQ(header(r, "Cache-Control"), "no-cache");
    EXPECT_TRUE(r.file.empty());
  }
}

TEST_F(Schemes, AnotherHostOfTheAppSchemeIsNotServed) {
  // The path is one the policy does serve, so the 404 can come only from the host.
  auto r = policy.app("vorena://elsewhere/index.html", "/index.html");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "Introuvable");
  EXPECT_TRUE(header(r, "Content-Security-Policy").empty());
}

TEST_F(Schemes, BrokenStoredFileIsAServerError) {
  std::vector<unsigned char> junk = {1, 2, 3};
  // The entry promises 10 unpacked bytes from three that do not unpack. The answer must be an
  // error, not an empty or partial page with 200.
  std::vector<ui::EmbeddedFile> broken = {{"/index.html", "text/html", junk.data(), junk.size(), 10}};
  auto r = SchemePolicy(appConfig().appUrl, broken, media, kKey).app("vorena://app/", "/");
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(r.body.find("fichier d'interface corrompu"), std::string::npos) << r.body;
}

TEST_F(Schemes, AssetsInsideTheMediaRootAreStreamedWithTheirType) {
  auto r = policy.asset(assetPath(media / "products" / "Zoé Martin.png"));
  EXPECT_EQ(r.status, 200);
  // The policy reports the resolved path, so the expected one is resolved too. They would differ
  // if the temporary folder sat behind a symbolic link.
  EXPECT_EQ(r.file, fs::canonical(media / "products" / "Zoé Martin.png"));
  EXPECT_EQ(r.mime, "image/png");
  EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "vorena://app");
}

// Missing is 404; outside the root, or not a file, is 403 — decided by the error's code.
TEST_F(Schemes, AssetRefusalsTellMissingFromForbidden) {
  struct Case { fs::path file; int status; };
  // The third path starts inside the root and climbs out: from media/products, three steps up lead
  // to `data`, where secret.txt really exists. Its 403 therefore comes from where the path ends,
  // not from a missing file.
  for (const auto& [file, status] : {
           Case{media / "products" / "absent.png", 404},
           Case{data / "secret.txt", 403},
           Case{media / "products" / ".." / ".." / ".." / "secret.txt", 403},
           Case{media / "products", 403},
       }) {
    auto r = policy.asset(assetPath(file));
    EXPECT_EQ(r.status, status) << file;
    EXPECT_TRUE(r.file.empty()) << file;
    // Refusals carry the origin header too, since without it a browser hides the status from the
    // page's script.
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "vorena://app") << file;
  }
  EXPECT_EQ(policy.asset(std::string("/") + kKey + "/relative.png").status, 403);
}

// A page that does not know this launch's key learns nothing, not even whether a file exists.
TEST_F(Schemes, AssetsAreServedOnlyUnderTheLaunchKey) {
  const fs::path present = media / "products" / "Zoé Martin.png", absent = media / "products" / "absent.png";
  // The altered keys differ from the real one by the last character, by one character less and by
  // one more, so a comparison that stops early or checks a prefix would let one through.
  for (const std::string& path : {
           "/" + text::percentEncode(present.string()),  // no key at all
           assetPath(present, "5f3a9c0e7b21d48f"),        // another launch's
           assetPath(present, "5f3a9c0e7b21d48"),         // a prefix of it
           assetPath(present, std::string(kKey) + "0"),
           "/" + std::string(kKey) + text::percentEncode(present.string()),
           "/" + std::string(kKey),
           "/" + text::percentEncode(absent.string()),
           std::string("//") + text::percentEncode(present.string()),
       }) {
    auto r = policy.asset(path);
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_EQ(r.body, "Introuvable") << path;
    EXPECT_TRUE(r.file.empty()) << path;
  }
  // An empty key would be no key.
  SchemePolicy keyless(appConfig().appUrl, files, media, "");
  // Between the two slashes the key segment is empty and equals the empty key, so a plain
  // comparison would accept it.
  EXPECT_EQ(keyless.asset("//" + text::percentEncode(present.string())).status, 404);
  EXPECT_EQ(keyless.asset("/" + text::percentEncode(present.string())).status, 404);
}

// What the page is told is what the scheme serves: the base, then the encoded path.
TEST_F(Schemes, ThePageIsToldTheAssetBase) {
  const fs::path file = media / "products" / "Zoé Martin.png";
  const std::string base = policy.assetBase();
  ASSERT_TRUE(base.starts_with("asset://localhost/"));
  const std::string address = base + text::percentEncode(file.string());
  // asset() takes the path alone. Cutting scheme and host from the address leaves "/", the key,
  // "/" and the encoded file.
  const auto r = policy.asset(address.substr(std::string("asset://localhost").size()));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.file, fs::canonical(file));
  // The script hands the page that very base, read-only.
  const std::string script = policy.assetBaseScript();
  // The quotes are part of the search, so the base must be a complete string literal and not the
  // start of a longer one.
  EXPECT_NE(script.find("\"" + base + "\""), std::string::npos) << script;
  EXPECT_NE(script.find("writable: false"), std::string::npos) << script;
  // Another launch's base serves nothing here.
  SchemePolicy other(appConfig().appUrl, files, media, "0000000000000000");
  EXPECT_NE(other.assetBase(), base);
  EXPECT_EQ(other.asset(address.substr(std::string("asset://localhost").size())).status, 404);
}

}  // namespace
