// A 32-bit picture in memory: bytes blue, green, red, alpha; rows top to bottom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

struct TPoint {
  int x = 0, y = 0;
  bool operator==(const TPoint&) const = default;
};

// Left and top inside, right and bottom outside.
struct TRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Empty() const { return right <= left || bottom <= top; }
  TRect Intersect(const TRect& o) const;
  TRect Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  bool operator==(const TRect&) const = default;
};

class Bitmap32 {
 public:
  static constexpr int kBytesPerPixel = 4;

  Bitmap32() = default;
  // Every pixel starts opaque black.
  Bitmap32(int width, int height);
  // Takes width x height pixels from `bgra`, which must hold exactly that many.
  Bitmap32(int width, int height, std::span<const std::uint8_t> bgra);

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  std::size_t RowBytes() const { return static_cast<std::size_t>(width_) * kBytesPerPixel; }

  std::span<std::uint8_t> Bytes() { return bytes_; }
  std::span<const std::uint8_t> Bytes() const { return bytes_; }
  std::span<std::uint8_t> Row(int y) { return {bytes_.data() + Offset(0, y), RowBytes()}; }
  std::span<const std::uint8_t> Row(int y) const {
    return {bytes_.data() + Offset(0, y), RowBytes()};
  }

  Rgb GetRgb(int x, int y) const;
  std::uint8_t GetAlpha(int x, int y) const { return bytes_[Offset(x, y) + 3]; }
  void SetPixel(int x, int y, Rgb c, std::uint8_t alpha = 255);

  // Copies `src` with its top-left corner at (x, y), clipped to this picture.
  void Blit(const Bitmap32& src, int x, int y);
  void Fill(Rgb c, std::uint8_t alpha = 255);

  bool operator==(const Bitmap32&) const = default;

 private:
  std::size_t Offset(int x, int y) const {
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
            static_cast<std::size_t>(x)) *
           kBytesPerPixel;
  }

  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> bytes_;
};
