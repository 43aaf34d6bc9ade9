// PNG reading (8-bit RGB and RGBA, not interlaced), on zlib.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/bitmap.h"

inline constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P',  'N',  'G',
                                                              '\r', '\n', 0x1A, '\n'};

struct PngLimits {
  std::uint32_t max_width = 4096;
  std::uint32_t max_height = 4096;
};

// Pixels come out exactly as stored: ancillary chunks (gAMA, iCCP, cHRM, pHYs, ...) are
// skipped. RGB pictures become opaque. Throws FormatError naming what is wrong.
Bitmap32 DecodePng(std::span<const std::uint8_t> bytes, const PngLimits& limits = {});
