#pragma once
// The UI build stored in the program: a table of Brotli-compressed files keyed by
// absolute path, generated at build time by tools/embed-ui. Read-only; thread-safe.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vorena::ui {

struct EmbeddedFile {
  const char* path;   // "/index.html"
  const char* mime;   // "text/html; charset=utf-8"
  const unsigned char* data;  // Brotli stream
  std::size_t compressedSize;
  std::size_t size;   // after decompression
};

// The generated table (defined in the generated translation unit).
std::span<const EmbeddedFile> storedFiles();

struct ServedFile {
  std::string path;  // the table entry actually served
  std::string mime;
  std::string body;  // decompressed
};

// A table of files and the fallback rule of the app scheme: the path itself, else
// path + ".html", else "/index.html".
class UiFileServer {
 public:
  explicit UiFileServer(std::span<const EmbeddedFile> files) : files_(files) {}
  const EmbeddedFile* find(std::string_view path) const;
  // `rawPath` is the request path, possibly percent-encoded and with a query.
  Result<ServedFile> serve(std::string_view rawPath) const;

 private:
  std::span<const EmbeddedFile> files_;
};

Result<std::string> brotliDecode(const unsigned char* data, std::size_t size, std::size_t expected);

}  // namespace vorena::ui
