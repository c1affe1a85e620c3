/*
 * Checks that an asset address resolves only to a file inside one media folder, and that a file's
 * extension picks its MIME type. Each fixture test encodes an absolute path as the UI does, gives
 * it to the scope and looks at the result: a served file comes back as its canonical path,
 * anything else as a failed result. The fixture lays out a media tree with a secret file above it
 * and a separate config folder, so attempts to leave the tree have real targets. The last two
 * tests call plain functions and touch no files.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "host_fixture.hpp"
#include "web/asset_scope.hpp"

using namespace vorena;
namespace fs = std::filesystem;

namespace {

// The UI's form of an asset address path: "/" + encodeURIComponent(absolute path).
std::string assetPath(const std::string& abs) {
  // Slashes inside the path are escaped as well: "/a/b" becomes "/%2Fa%2Fb", one plain slash and
  // then a single encoded segment.
  std::string out = "/";
  for (unsigned char c : abs) {
    if (std::isalnum(c) || std::string("-_.!~*'()").find(static_cast<char>(c)) != std::string::npos)
      out.push_back(static_cast<char>(c));
    else {
      // Room for a percent sign, two hex digits and the terminator. `c` is unsigned, so the UTF-8
      // byte 0xC3 gives "%C3".
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

struct Scope : ::testing::Test {
  fs::path data = test::freshTempDir("assets");
  fs::path media = data / "vorena" / "media";
  fs::path config = test::freshTempDir("config");
  // Built before SetUp creates the folder, so the scope has to work with a folder that appears
  // after its construction.
  AssetScope scope{media};

  void SetUp() override {
    fs::create_directories(media / "products" / "deep");
    std::ofstream(media / "products" / "a b é.png") << "png";
    std::ofstream(media / "products" / "deep" / "x.webp") << "webp";
    std::ofstream(config / "vorena.db") << "SQLite format 3";
    std::ofstream(data / "secret.txt") << "secret";
  }
  void TearDown() override {
    fs::remove_all(data);
    fs::remove_all(config);
  }
};

TEST_F(Scope, FilesAtAnyDepthUnderTheMediaFolderAreServed) {
  for (auto p : {media / "products" / "a b é.png", media / "products" / "deep" / "x.webp"}) {
    auto r = scope.resolve(assetPath(p.string()));
    ASSERT_TRUE(r.ok()) << p << ": " << r.error();
    EXPECT_EQ(r.value(), fs::canonical(p));
  }
}

TEST_F(Scope, EverythingElseIsRefused) {
  // Both links lie inside the media folder but lead out of it, so comparing the text of the path
  // alone would let them through.
  fs::create_symlink(config / "vorena.db", media / "products" / "db-link.png");
  fs::create_symlink(data, media / "products" / "up");
  struct Case { std::string name; std::string path; };
  std::vector<Case> cases = {
      {"database file", assetPath((config / "vorena.db").string())},
      {"dot-dot segments", assetPath((media / ".." / ".." / "secret.txt").string())},
      {"raw dot-dot", "/" + (media / "products" / ".." / ".." / ".." / "secret.txt").string()},
      {"link to the database", assetPath((media / "products" / "db-link.png").string())},
      {"link to a parent folder", assetPath((media / "products" / "up" / "secret.txt").string())},
      {"the media folder itself", assetPath(media.string())},
      {"a folder inside it", assetPath((media / "products").string())},
      {"relative path", "/products%2Fdeep%2Fx.webp"},
      {"sibling with a common prefix", assetPath((data / "vorena" / "media-other" / "x.png").string())},
      {"missing file", assetPath((media / "products" / "nope.png").string())},
  };
  // The sibling file has to exist, or its case would be refused as missing and say nothing about
  // the common prefix.
  fs::create_directories(data / "vorena" / "media-other");
  std::ofstream(data / "vorena" / "media-other" / "x.png") << "x";
  for (const auto& c : cases) {
    auto r = scope.resolve(c.path);
    EXPECT_FALSE(r.ok()) << c.name << " was served as " << (r.ok() ? r.value().string() : "");
  }
}

TEST_F(Scope, MissingMediaFolderRefusesEverything) {
  AssetScope none{data / "nowhere"};
  EXPECT_FALSE(none.resolve(assetPath((media / "products" / "deep" / "x.webp").string())).ok());
}

TEST(AssetScopeWithin, ComponentWise) {
  EXPECT_TRUE(AssetScope::within("/a/media", "/a/media/x.png"));
  EXPECT_TRUE(AssetScope::within("/a/media/", "/a/media/p/x.png"));
  EXPECT_FALSE(AssetScope::within("/a/media", "/a/media"));
  // A plain string prefix test would accept this one; the match has to end at a component
  // boundary.
  EXPECT_FALSE(AssetScope::within("/a/media", "/a/mediafile.png"));
  EXPECT_FALSE(AssetScope::within("/a/media", "/a/x.png"));
}

TEST(AssetMime, ByExtension) {
  EXPECT_EQ(assetMimeType("/x/a.PNG"), "image/png");
  EXPECT_EQ(assetMimeType("/x/a.jpeg"), "image/jpeg");
  EXPECT_EQ(assetMimeType("/x/a.webp"), "image/webp");
  EXPECT_EQ(assetMimeType("/x/a.bin"), "application/octet-stream");
}

}  // namespace
