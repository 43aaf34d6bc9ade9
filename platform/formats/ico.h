// ICO files: a directory of PNG or 32-bit bitmap images (with a 1-bit mask).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/bitmap.h"

struct IcoLimits {
  std::uint32_t max_images = 64;
  std::uint32_t max_size = 256;  // width and height
};

struct IcoImage {
  Bitmap32 image;    // BGRA with alpha
  bool png = false;  // how it was stored
};

// The layout shared by the reader and the writer.
namespace ico_layout {
inline constexpr std::uint32_t kHeaderSize = 6, kEntrySize = 16, kBitmapHeaderSize = 40;
inline std::uint32_t MaskRowBytes(std::uint32_t width) {
  return (width + 31) / 32 * 4;
}
// Bytes a bitmap image takes after its header: pixels, then the mask. Width and height come
// from signed 32-bit fields, so in 64 bits nothing here can overflow.
inline std::uint64_t BitmapBodySize(std::uint32_t width, std::uint32_t height) {
  return std::uint64_t{width} * height * 4 + std::uint64_t{MaskRowBytes(width)} * height;
}
}  // namespace ico_layout

std::vector<IcoImage> DecodeIco(std::span<const std::uint8_t> bytes, const IcoLimits& limits = {});
