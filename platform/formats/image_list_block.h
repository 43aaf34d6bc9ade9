// The stored form of an image list: "Li", count, width, height (unsigned 32-bit
// little-endian), then count pictures of width x height BGRA pixels, rows top to bottom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/in_place.h"

struct ImageListBlock {
  std::uint32_t count = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // count * width * height * 4 bytes; as read, where they lie in the block
  std::span<const std::uint8_t> pixels;
};

struct ImageListLimits {
  std::uint32_t max_count = 256;
  std::uint32_t max_width = 4096;
  std::uint32_t max_height = 4096;
  std::size_t max_pixel_bytes = 64u << 20;
};

inline constexpr std::size_t kImageListHeaderBytes = 14;

// Takes exactly the whole block: nothing may follow the pixels. The pixels are not copied.
ImageListBlock ReadImageListBlock(std::span<const std::uint8_t> bytes,
                                  const ImageListLimits& limits = {});
template <OwningTemporary R>
ImageListBlock ReadImageListBlock(R&&, const ImageListLimits& = {}) = delete;
