/*
 * Checks how UiFileServer turns a request path into one of the embedded brotli files and hands
 * back its path, MIME type and decompressed body. A small table compressed on the spot pins the
 * lookup rule and the refusal of bad streams. The table built into the program is then walked
 * whole, to show that its files decompress and carry the types a browser needs.
 */
#include <gtest/gtest.h>

#include <vector>

#include "brotli_text.hpp"
#include "web/ui_files.hpp"

using namespace vorena::ui;

namespace {

using vorena::test::brotliCompress;

struct SmallTable : ::testing::Test {
  // The entries in files point into these three buffers and server is built from files, so the
  // buffers must be declared first and stay unchanged.
  std::vector<unsigned char> index = brotliCompress("<html>app</html>");
  std::vector<unsigned char> about = brotliCompress("<html>about</html>");
  std::vector<unsigned char> css = brotliCompress("body{}");
  // The last number is the size after decompression: "<html>app</html>" is 16 characters, whatever
  // its compressed length.
  std::vector<EmbeddedFile> files = {
      {"/index.html", "text/html; charset=utf-8", index.data(), index.size(), 16},
      {"/about.html", "text/html; charset=utf-8", about.data(), about.size(), 18},
      {"/assets/app.css", "text/css; charset=utf-8", css.data(), css.size(), 6}};
  UiFileServer server{files};
};

TEST_F(SmallTable, FallbackRule) {
  struct Case { const char* request; const char* served; const char* body; };
  // An exact path wins, then the path with ".html" added, then /index.html. So /about finds
  // /about.html, while /pos matches nothing and gets the application page. "%2E" is decoded before
  // the lookup.
  for (auto [request, served, body] : {
           Case{"/", "/index.html", "<html>app</html>"},
           Case{"/index.html", "/index.html", "<html>app</html>"},
           Case{"/assets/app.css", "/assets/app.css", "body{}"},
           Case{"/about", "/about.html", "<html>about</html>"},
           Case{"/pos", "/index.html", "<html>app</html>"},
           Case{"/dashboard?tab=1", "/index.html", "<html>app</html>"},
           Case{"/assets/missing.js", "/index.html", "<html>app</html>"},
           Case{"/assets/app%2Ecss", "/assets/app.css", "body{}"},
       }) {
    auto r = server.serve(request);
    ASSERT_TRUE(r.ok()) << request;
    EXPECT_EQ(r.value().path, served) << request;
    EXPECT_EQ(r.value().body, body) << request;
  }
  EXPECT_EQ(server.serve("/assets/app.css").value().mime, "text/css; charset=utf-8");
}

TEST_F(SmallTable, CorruptStreamIsAnErrorNotGarbage) {
  std::vector<unsigned char> junk = {1, 2, 3, 4, 5};
  std::vector<EmbeddedFile> broken = {{"/index.html", "text/html", junk.data(), junk.size(), 10}};
  // "/x" is not in the table, so the request falls back to the broken /index.html and fails there.
  auto r = UiFileServer(broken).serve("/x");
  ASSERT_FALSE(r.ok());
  // Declared size that does not match the stream is refused too.
  std::vector<EmbeddedFile> wrongSize = {{"/index.html", "text/html", index.data(), index.size(), 99}};
  EXPECT_FALSE(UiFileServer(wrongSize).serve("/").ok());
}

TEST(StoredUi, HoldsTheBuiltApplication) {
  UiFileServer server{storedFiles()};
  auto index = server.serve("/pos");
  ASSERT_TRUE(index.ok());
  EXPECT_EQ(index.value().path, "/index.html");
  EXPECT_EQ(index.value().mime, "text/html; charset=utf-8");
  EXPECT_NE(index.value().body.find("<title>Vorena Desktop</title>"), std::string::npos);
  EXPECT_NE(index.value().body.find("id=\"root\""), std::string::npos);

  int scripts = 0, styles = 0, fonts = 0;
  bool logo = false;
  int wasm = 0;
  for (const auto& f : storedFiles()) {
    std::string p = f.path;
    if (p.rfind("/assets/", 0) == 0 && p.ends_with(".js")) ++scripts;
    if (p.rfind("/assets/", 0) == 0 && p.ends_with(".css")) ++styles;
    if (p.rfind("/fonts/", 0) == 0 && std::string(f.mime) == "font/woff2") ++fonts;
    if (p == "/logo.png") logo = std::string(f.mime) == "image/png";
    // The barcode decoder: browsers compile it while it streams only when served as wasm.
    if (p.ends_with(".wasm")) {
      ++wasm;
      EXPECT_EQ(std::string(f.mime), "application/wasm") << p;
    }
    auto body = server.serve(p);
    ASSERT_TRUE(body.ok()) << p;
    // A path that wrongly fell back to /index.html would show here as a size mismatch, unless both
    // sizes were equal.
    EXPECT_EQ(body.value().body.size(), f.size) << p;
  }
  EXPECT_GE(scripts, 1);
  EXPECT_EQ(styles, 1);
  EXPECT_GE(fonts, 1);
  EXPECT_TRUE(logo);
  EXPECT_GE(wasm, 1);
}

}  // namespace
