// PNG reading (8-bit RGB and RGBA, not interlaced) and writing, on zlib.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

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

struct PngChunk {
  std::array<char, 4> type;
  std::vector<std::uint8_t> data;
};

// Writes an 8-bit RGB (alpha dropped) or RGBA picture. `ancillary` chunks go between IHDR and
// IDAT in the order given. The same input always gives the same bytes.
std::vector<std::uint8_t> EncodePng(const Bitmap32& image, bool with_alpha,
                                    std::span<const PngChunk> ancillary = {});

// pHYs, iCCP, gAMA, cHRM in that order, with sRGB-like values.
std::vector<PngChunk> SrgbLikeChunks();

// The uncompressed ICC v2 RGB display profile carried by the iCCP chunk above: D50 colorants
// of the sRGB primaries, D65 white point, a gamma-2.2 curve per channel.
std::vector<std::uint8_t> SrgbLikeIccProfile();
