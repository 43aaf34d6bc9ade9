/*
 * Packs 8-bit RGB pictures into X image bytes. ConvertPicture walks the area, asks PixelValue for
 * each pixel's number and writes it low byte first into rows sized by RowBytes. PixelValue in turn
 * fits each colour to its mask through Channel.
 */
#include "platform/x11/pixel_format.h"

#include <bit>

namespace {

// The mask's set bits must be contiguous, since only its lowest bit and its bit count are used.
// Into 5 bits, 200 becomes 200 >> 3 = 25; into 10 bits, 0x80 is repeated to 0x8080 and shifted
// right by 6, giving 0x202.
std::uint32_t Channel(std::uint8_t value, std::uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  std::uint32_t scaled = value;
  if (bits < 8) {
    scaled = value >> (8 - bits);
  } else if (bits > 8) {
    scaled = 0;
    for (int filled = 0; filled < bits; filled += 8)
      scaled = (scaled << 8) | value;  // repeat the bits, then keep the top `bits` of them
    const int total = (bits + 7) / 8 * 8;
    scaled >>= total - bits;
  }
  return (scaled << shift) & mask;
}

}  // namespace

// Rounds up to whole pads: 3 pixels of 16 bits are 48 bits, padded to 64, so 8 bytes.
std::size_t PixelFormat::RowBytes(int width) const {
  const std::size_t bits =
      static_cast<std::size_t>(width) * static_cast<std::size_t>(bits_per_pixel);
  const auto pad = static_cast<std::size_t>(scanline_pad);
  return (bits + pad - 1) / pad * pad / 8;
}

std::uint32_t PixelValue(const PixelFormat& format, Rgb color) {
  // Shifting a 32-bit value by 32 is undefined, so depth 32 takes the full mask directly.
  const std::uint32_t depth_bits =
      format.depth >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << format.depth) - 1;
  const std::uint32_t other =
      depth_bits & ~(format.red_mask | format.green_mask | format.blue_mask);
  return Channel(color.r, format.red_mask) | Channel(color.g, format.green_mask) |
         Channel(color.b, format.blue_mask) | other;
}

std::vector<std::uint8_t> ConvertPicture(const PixelFormat& format, PictureView picture) {
  return ConvertPicture(format, picture, {0, 0, picture.Width(), picture.Height()});
}

std::vector<std::uint8_t> ConvertPicture(const PixelFormat& format, PictureView picture,
                                         const Rect& area) {
  const std::size_t row_bytes = format.RowBytes(area.Width());
  const int bytes_per_pixel = format.bits_per_pixel / 8;
  // The zero fill also sets the padding bytes, which the loops below leave untouched.
  std::vector<std::uint8_t> out(row_bytes * static_cast<std::size_t>(area.Height()), 0);
  for (int y = 0; y < area.Height(); ++y) {
    std::uint8_t* row = out.data() + row_bytes * static_cast<std::size_t>(y);
    for (int x = 0; x < area.Width(); ++x) {
      const std::uint32_t v = PixelValue(format, picture.GetRgb(area.left + x, area.top + y));
      for (int i = 0; i < bytes_per_pixel; ++i)
        row[x * bytes_per_pixel + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
  }
  return out;
}
