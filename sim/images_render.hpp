#pragma once
// Product pictures made in code: one distinct colour per number, served as a PNG thumbnail and
// as JPEG and WebP originals, so that the app's media cache meets real files of each type.
#include <memory>
#include <string>

namespace vorena::sim {

struct ProductImage {
  std::string bytes;
  std::string contentType;
};

inline constexpr int kProductImageCount = 40;

// "thumb-<n>.png", "full-<n>.jpg" or "full-<n>.webp" for n in 1..kProductImageCount; nullptr
// for any other name. Each file is rendered once and kept in memory.
std::shared_ptr<const ProductImage> productImage(const std::string& name);

}  // namespace vorena::sim
