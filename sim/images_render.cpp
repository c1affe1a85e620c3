/*
 * Draws numbered product pictures in memory and encodes them as PNG, JPEG or WebP, so no image
 * files are needed. productImage parses the requested name, then looks in a cache shared by all
 * callers; on a miss, render produces tightly packed RGB rows and one encoder turns them into
 * bytes. The picture depends only on its number and size, so a product keeps its colour in every
 * format. The encoders expect a square buffer of exactly size * size * 3 bytes.
 */
#include "sim/images_render.hpp"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <webp/encode.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <vector>

namespace vorena::sim {

namespace {

constexpr int kThumbSize = 96;
constexpr int kFullSize = 480;

struct Rgb {
  std::uint8_t r, g, b;
};

// Expects h in 0 to below 360 and s and v in 0 to 1, which keeps each channel within a byte.
// Picture 1 has h 0, s 0.65 and v 0.85: c is 0.5525, x is 0 and m is 0.2975, giving 217, 76, 76.
Rgb fromHsv(double h, double s, double v) {
  double c = v * s, x = c * (1 - std::fabs(std::fmod(h / 60.0, 2) - 1)), m = v - c;
  double r = 0, g = 0, b = 0;
  if (h < 60) r = c, g = x;
  else if (h < 120) r = x, g = c;
  else if (h < 180) g = c, b = x;
  else if (h < 240) g = x, b = c;
  else if (h < 300) r = x, b = c;
  else r = c, b = x;
  auto to8 = [m](double t) { return static_cast<std::uint8_t>(std::lround((t + m) * 255)); };
  return {to8(r), to8(g), to8(b)};
}

// The golden angle spreads neighbouring numbers far apart on the colour wheel.
Rgb baseColour(int n) { return fromHsv(std::fmod((n - 1) * 137.508, 360.0), 0.65, 0.85); }

// A plain picture: the product's colour, a lighter disc and a darker frame.
std::vector<std::uint8_t> render(int n, int size) {
  const Rgb base = baseColour(n);
  // Moves a channel the fraction t of the way to a target: 217 becomes 141 toward 0 at 0.35, and
  // 238 toward 255 at 0.55.
  auto mix = [](std::uint8_t c, double toward, double t) {
    return static_cast<std::uint8_t>(std::lround(c + (toward - c) * t));
  };
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(size) * size * 3);
  // Every measure scales with the size, so thumbnail and full picture show the same design. At 96
  // pixels the centre is 47.5 and the disc radius 26.88.
  const double centre = (size - 1) / 2.0, radius = size * 0.28, frame = size * 0.06;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      Rgb p = base;
      const double d = std::hypot(x - centre, y - centre);
      if (x < frame || y < frame || x >= size - frame || y >= size - frame) {
        p = {mix(base.r, 0, 0.35), mix(base.g, 0, 0.35), mix(base.b, 0, 0.35)};
      } else if (d < radius) {
        p = {mix(base.r, 255, 0.55), mix(base.g, 255, 0.55), mix(base.b, 255, 0.55)};
      }
      std::size_t i = (static_cast<std::size_t>(y) * size + x) * 3;
      rgb[i] = p.r, rgb[i + 1] = p.g, rgb[i + 2] = p.b;
    }
  }
  return rgb;
}

// PNG stores integers with the highest byte first, whatever the machine's own order: 96 is written
// as 00 00 00 60.
void appendBe32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

// The length counts the data alone, while the checksum covers the type and the data, which is why
// the two are joined first. An empty chunk such as IEND still carries a checksum of its type.
void appendChunk(std::string& out, const char* type, const std::string& data) {
  appendBe32(out, static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  appendBe32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

std::string encodePng(const std::vector<std::uint8_t>& rgb, int size) {
  std::string raw;
  raw.reserve(static_cast<std::size_t>(size) * (size * 3 + 1));
  // PNG wants a filter byte before each row, so a 96-pixel thumbnail takes 96 * 289 = 27744 bytes
  // before compression.
  for (int y = 0; y < size; ++y) {
    raw.push_back('\0');  // filter: none
    raw.append(reinterpret_cast<const char*>(&rgb[static_cast<std::size_t>(y) * size * 3]), static_cast<std::size_t>(size) * 3);
  }
  // compressBound gives the worst-case size to allocate. compress2 then overwrites packedSize with
  // the real length, and the string is cut to it so that no padding ends up in IDAT.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
    throw std::runtime_error("png: compression failed");
  packed.resize(packedSize);

  std::string ihdr;
  appendBe32(ihdr, static_cast<std::uint32_t>(size));
  appendBe32(ihdr, static_cast<std::uint32_t>(size));
  // The explicit length is needed because the literal contains zero bytes, at which a plain
  // conversion would stop.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, deflate, no filter set, no interlace
  std::string out = "\x89PNG\r\n\x1a\n";
  appendChunk(out, "IHDR", ihdr);
  appendChunk(out, "IDAT", packed);
  appendChunk(out, "IEND", "");
  return out;
}

std::string encodeJpeg(const std::vector<std::uint8_t>& rgb, int size) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  // The error handler must be in place before jpeg_create_compress, which may already report
  // through it.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  // Starting from a null buffer, libjpeg allocates and grows the memory itself; it belongs to this
  // function, which releases it with free after copying.
  jpeg_mem_dest(&cinfo, &buffer, &length);
  cinfo.image_width = static_cast<JDIMENSION>(size);
  cinfo.image_height = static_cast<JDIMENSION>(size);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that is set before; the quality comes after,
  // or the defaults would replace it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 85, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&rgb[static_cast<std::size_t>(cinfo.next_scanline) * size * 3]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  // Finishing flushes the last bytes, so buffer and length are final only from here on.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<const char*>(buffer), length);
  free(buffer);
  return out;
}

std::string encodeWebp(const std::vector<std::uint8_t>& rgb, int size) {
  std::uint8_t* output = nullptr;
  // The stride is size * 3 because rows have no padding. Zero means failure; otherwise the output
  // is libwebp's memory and goes back through WebPFree.
  std::size_t length = WebPEncodeRGB(rgb.data(), size, size, size * 3, 85, &output);
  if (length == 0) throw std::runtime_error("webp: encoding failed");
  std::string out(reinterpret_cast<const char*>(output), length);
  WebPFree(output);
  return out;
}

}  // namespace

std::shared_ptr<const ProductImage> productImage(const std::string& name) {
  // Groups 1 and 2 belong to thumbnails, 4 and 5 to full pictures. Numbers have one or two digits
  // and no leading zero, so stoi can't overflow and "thumb-07.png" is refused.
  static const std::regex pattern(R"((thumb-([1-9][0-9]?)\.png)|(full-([1-9][0-9]?)\.(jpg|webp)))");
  std::smatch m;
  if (!std::regex_match(name, m, pattern)) return nullptr;
  const bool thumb = m[1].matched;
  const int n = std::stoi(thumb ? m[2].str() : m[4].str());
  if (n > kProductImageCount) return nullptr;

  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const ProductImage>> cache;
  // Held while drawing too, so simultaneous requests for a new picture render it once; requests
  // for other pictures wait meanwhile.
  std::lock_guard lock(mutex);
  if (auto it = cache.find(name); it != cache.end()) return it->second;

  auto image = std::make_shared<ProductImage>();
  if (thumb) {
    image->bytes = encodePng(render(n, kThumbSize), kThumbSize);
    image->contentType = "image/png";
  } else if (m[5].str() == "jpg") {
    image->bytes = encodeJpeg(render(n, kFullSize), kFullSize);
    image->contentType = "image/jpeg";
  } else {
    image->bytes = encodeWebp(render(n, kFullSize), kFullSize);
    image->contentType = "image/webp";
  }
  // Reached only after encoding succeeds, so a failure caches nothing and the next request tries
  // again. Entries are never dropped, but the accepted names limit them to three per picture
  // number.
  cache.emplace(name, image);
  return image;
}

}  // namespace vorena::sim
