// PNG writing, on zlib (the writers' library), and the sRGB-like chunks of the generated
// pictures.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/bitmap.h"
#include "platform/formats/png.h"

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
