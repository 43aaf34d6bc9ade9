#include "platform/bitmap.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

TRect TRect::Intersect(const TRect& o) const {
  return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
          std::min(bottom, o.bottom)};
}

Bitmap32::Bitmap32(int width, int height) : width_(width), height_(height) {
  if (width < 0 || height < 0) throw std::invalid_argument("negative bitmap size");
  bytes_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                kBytesPerPixel);
  Fill({});
}

Bitmap32::Bitmap32(int width, int height, std::span<const std::uint8_t> bgra)
    : width_(width), height_(height), bytes_(bgra.begin(), bgra.end()) {
  if (width < 0 || height < 0 ||
      bytes_.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                           kBytesPerPixel)
    throw std::invalid_argument("bitmap size does not match its pixels");
}

Rgb Bitmap32::GetRgb(int x, int y) const {
  const std::uint8_t* p = bytes_.data() + Offset(x, y);
  return {p[2], p[1], p[0]};
}

void Bitmap32::SetPixel(int x, int y, Rgb c, std::uint8_t alpha) {
  std::uint8_t* p = bytes_.data() + Offset(x, y);
  p[0] = c.b;
  p[1] = c.g;
  p[2] = c.r;
  p[3] = alpha;
}

void Bitmap32::Fill(Rgb c, std::uint8_t alpha) {
  for (std::size_t i = 0; i < bytes_.size(); i += kBytesPerPixel) {
    bytes_[i] = c.b;
    bytes_[i + 1] = c.g;
    bytes_[i + 2] = c.r;
    bytes_[i + 3] = alpha;
  }
}

void Bitmap32::Blit(const Bitmap32& src, int x, int y) {
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + src.width_, width_), y1 = std::min(y + src.height_, height_);
  if (x0 >= x1 || y0 >= y1) return;
  const std::size_t n = static_cast<std::size_t>(x1 - x0) * kBytesPerPixel;
  for (int row = y0; row < y1; ++row)
    std::memcpy(bytes_.data() + Offset(x0, row), src.bytes_.data() + src.Offset(x0 - x, row - y),
                n);
}
