// The window's two schemes: the stored UI under "vorena://app" and the media cache under "asset".
// The input is a request path, asked of both; the media root lives in a fixed folder so that
// seeds and the dictionary can name its files, with links and neighbours that must stay out of
// reach.
#include <brotli/encode.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "web/origins.hpp"
#include "web/scheme_policy.hpp"

namespace fs = std::filesystem;
using namespace vorena;

namespace {

const fs::path kSandbox = "/tmp/vorena-fuzz-scheme";

struct StoredFile {
  std::string path, mime, text, compressed;
};

std::vector<StoredFile>& storedFiles() {
  static std::vector<StoredFile> files = [] {
    std::vector<StoredFile> out = {
        {"/index.html", "text/html; charset=utf-8", "<!doctype html><div id=\"root\"></div>", {}},
        {"/settings.html", "text/html; charset=utf-8", "<!doctype html><p>Réglages</p>", {}},
        {"/assets/index-4f2a.js", "text/javascript", "export const till = 1;\n", {}},
        {"/assets/logo.png", "image/png", std::string("\x89PNG\r\n\x1a\n", 8), {}},
    };
    for (auto& f : out) {
      std::size_t size = BrotliEncoderMaxCompressedSize(f.text.size());
      f.compressed.resize(size);
      FUZZ_CHECK(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, f.text.size(),
                                       reinterpret_cast<const std::uint8_t*>(f.text.data()), &size,
                                       reinterpret_cast<std::uint8_t*>(f.compressed.data())));
      f.compressed.resize(size);
    }
    return out;
  }();
  return files;
}

void writeFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Another fuzz process may be making the same link at the same time.
void link(const fs::path& target, const fs::path& at) {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(at, ec)) && fs::read_symlink(at, ec) == target) return;
  fs::remove(at, ec);
  fs::create_symlink(target, at, ec);
}

constexpr const char* kAssetKey = "0f1e2d3c";

// Made afresh by each process; two processes make the same tree.
const web::SchemePolicy& policy() {
  static const web::SchemePolicy p = [] {
    const fs::path media = kSandbox / "media";
    writeFile(media / "products" / "1.png", "png");
    writeFile(media / "products" / "sub" / "2.webp", "webp");
    writeFile(kSandbox / "outside" / "secret.png", "secret");
    writeFile(kSandbox / "media-old" / "3.png", "old");
    link("products/1.png", media / "inner.png");
    link("../outside/secret.png", media / "out.png");
    link("../outside", media / "escape");
    fs::create_directories(media / "products" / "empty");

    static std::vector<ui::EmbeddedFile> table;
    for (const auto& f : storedFiles())
      table.push_back({f.path.c_str(), f.mime.c_str(), reinterpret_cast<const unsigned char*>(f.compressed.data()),
                       f.compressed.size(), f.text.size()});
    return web::SchemePolicy(std::string(), table, media, kAssetKey);
  }();
  return p;
}

bool insideMedia(const fs::path& file) {
  const fs::path rel = fs::canonical(file).lexically_relative(fs::canonical(kSandbox / "media"));
  return !rel.empty() && *rel.begin() != ".." && *rel.begin() != ".";
}

void checkApp(const web::WebResponse& r, bool ownOrigin) {
  if (!ownOrigin) {
    FUZZ_CHECK(r.status == 404);
    return;
  }
  FUZZ_CHECK(r.status == 200 && r.file.empty());
  bool stored = false;
  for (const auto& f : storedFiles()) stored = stored || (r.body == f.text && r.mime == f.mime);
  FUZZ_CHECK(stored);
  FUZZ_CHECK(!r.headers.empty() && r.headers.front().first == "Content-Security-Policy");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path(reinterpret_cast<const char*>(data), size);
  const auto& p = policy();

  // Without the key nothing is served; with it, what follows is judged.
  FUZZ_CHECK(p.asset(path).status == 404 || path.starts_with(std::string("/") + kAssetKey + "/"));
  const web::WebResponse asset = p.asset(std::string("/") + kAssetKey + path);
  if (asset.status == 200) {
    FUZZ_CHECK(!asset.file.empty() && fs::is_regular_file(asset.file));
    FUZZ_CHECK(insideMedia(asset.file));
  } else {
    FUZZ_CHECK((asset.status == 403 || asset.status == 404) && asset.file.empty() && !asset.body.empty());
  }
  FUZZ_CHECK(!asset.headers.empty() && asset.headers.front().second == p.appOrigin());

  checkApp(p.app("vorena://app" + path, path), path.empty() || path.find_first_of("/?#") == 0);
  // The whole input as the address: only the application's own origin is served.
  checkApp(p.app(path, path), web::originOf(path) == p.appOrigin());
  return 0;
}
