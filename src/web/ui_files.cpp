/*
 * Turns a request path into the decompressed bytes of one table entry. The path is cut, decoded
 * and given a leading slash before lookup, and the chosen entry is then inflated into a fresh
 * string. Errors come back as Result values: NotFound when no candidate matches, Failed when the
 * stored bytes do not unpack to their recorded size.
 */
#include "web/ui_files.hpp"

#include <brotli/decode.h>

#include "base/text.hpp"

namespace vorena::ui {

Result<std::string> brotliDecode(const unsigned char* data, std::size_t size, std::size_t expected) {
  std::string out(expected, '\0');
  std::size_t decoded = expected;
  auto rc = BrotliDecoderDecompress(size, data, &decoded,
                                    reinterpret_cast<std::uint8_t*>(out.data()));
  // Brotli takes `decoded` as the buffer's capacity and overwrites it with the count written, so
  // the second test catches a stream shorter than the table's size.
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != expected)
    return Error{ErrorCode::Failed, "fichier d'interface corrompu"};
  return out;
}

const EmbeddedFile* UiFileServer::find(std::string_view path) const {
  for (const auto& f : files_)
    if (path == f.path) return &f;
  return nullptr;
}

Result<ServedFile> UiFileServer::serve(std::string_view rawPath) const {
  // Cut before decoding, so an encoded mark stays in the name: "/a%3Fb?x=1" is looked up as
  // "/a?b".
  std::string_view p = rawPath.substr(0, rawPath.find_first_of("?#"));
  std::string path = text::percentDecode(p);
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  if (path == "/") path = "/index.html";
  const EmbeddedFile* file = find(path);
  if (!file) file = find(path + ".html");
  if (!file) file = find("/index.html");
  if (!file) return Error{ErrorCode::NotFound, "interface introuvable: " + path};
  auto body = brotliDecode(file->data, file->compressedSize, file->size);
  if (!body) return Error{body.code(), body.error() + ": " + file->path};
  return ServedFile{file->path, file->mime, std::move(body.value())};
}

}  // namespace vorena::ui
