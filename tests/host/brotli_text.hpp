#pragma once
// Brotli-compressed text, as the UI table stores its files.
#include <brotli/encode.h>

#include <string>
#include <vector>

namespace vorena::test {

inline std::vector<unsigned char> brotliCompress(const std::string& s) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(s.size()) + 16);
  size_t n = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, s.size(),
                        reinterpret_cast<const uint8_t*>(s.data()), &n, out.data());
  out.resize(n);
  return out;
}

}  // namespace vorena::test
