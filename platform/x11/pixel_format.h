// How the X server stores a pixel of the visual a window uses: where red, green and blue sit in
// it, its depth, and how many bits it takes in an image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/bitmap.h"
#include "platform/geometry.h"

struct PixelFormat {
  std::uint32_t red_mask = 0, green_mask = 0, blue_mask = 0;
  int depth = 0;
  int bits_per_pixel = 0;  // 16 or 32
  int scanline_pad = 32;   // bits each image row is padded to

  // A 32-bit pixel with blue in the low byte and the top byte unused is byte for byte a
  // Bitmap32 pixel: pictures go to the server as they are.
  bool IsBgrx() const {
    return bits_per_pixel == 32 && depth == 24 && red_mask == 0xFF0000u &&
           green_mask == 0x00FF00u && blue_mask == 0x0000FFu;
  }
  std::size_t RowBytes(int width) const;
};

// The value of `color` in the format: each channel scaled to its mask (fewer bits keep the top
// ones; more bits repeat them, so that 255 is all ones), and the depth's other bits (alpha at
// depth 32) set, so the pixel is opaque.
std::uint32_t PixelValue(const PixelFormat& format, Rgb color);

// `picture` as an image of the format, rows padded as the format wants, little-endian.
std::vector<std::uint8_t> ConvertPicture(const PixelFormat& format, PictureView picture);
// The same of the part `area` of `picture`, which lies inside it.
std::vector<std::uint8_t> ConvertPicture(const PixelFormat& format, PictureView picture,
                                         const Rect& area);
