// Colours and 32-bit pictures in memory: bytes blue, green, red, alpha; rows top to bottom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "platform/in_place.h"

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// A picture's pixels seen without a share in them: the bytes stay valid while a bitmap holding
// them lives unchanged. What a window system is handed, so that what it keeps of a picture
// cannot keep the picture.
class PictureView {
 public:
  PictureView() = default;
  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  std::size_t RowBytes() const { return static_cast<std::size_t>(width_) * 4; }
  std::span<const std::uint8_t> Bytes() const { return bytes_; }
  std::span<const std::uint8_t> Row(int y) const {
    return bytes_.subspan(static_cast<std::size_t>(y) * RowBytes(), RowBytes());
  }
  Rgb GetRgb(int x, int y) const {
    const std::uint8_t* p = Row(y).data() + static_cast<std::size_t>(x) * 4;
    return {p[2], p[1], p[0]};
  }

 private:
  friend class Bitmap32;
  PictureView(int width, int height, std::span<const std::uint8_t> bytes)
      : width_(width), height_(height), bytes_(bytes) {}
  int width_ = 0;
  int height_ = 0;
  std::span<const std::uint8_t> bytes_;
};

// Pixels are shared by reference: copying a Bitmap32 copies no pixels, and a bitmap's pixels
// are copied only when it is written while it shares them (copy on write). So a picture handed
// around stays one block of memory, and what one holder sees never changes under another.
class Bitmap32 {
 public:
  static constexpr int kBytesPerPixel = 4;

  Bitmap32() = default;
  // Every pixel starts opaque black.
  Bitmap32(int width, int height);
  // Copies width x height pixels from `bgra`, which must hold exactly that many.
  Bitmap32(int width, int height, std::span<const std::uint8_t> bgra);
  // Shares `bgra` where it lies, without copying: for the program's built-in data, which lives
  // as long as the program. A write first copies.
  static Bitmap32 InPlace(int width, int height, std::span<const std::uint8_t> bgra);
  template <OwningTemporary R>
  static Bitmap32 InPlace(int, int, R&&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  std::size_t RowBytes() const { return static_cast<std::size_t>(width_) * kBytesPerPixel; }

  std::span<const std::uint8_t> Bytes() const { return store_ ? store_->bytes : Span{}; }
  std::span<const std::uint8_t> Row(int y) const {
    return Bytes().subspan(Offset(0, y), RowBytes());
  }
  // Writable access; copies the pixels first while they are shared.
  std::span<std::uint8_t> MutableBytes();
  std::span<std::uint8_t> MutableRow(int y) {
    return MutableBytes().subspan(Offset(0, y), RowBytes());
  }

  Rgb GetRgb(int x, int y) const;
  std::uint8_t GetAlpha(int x, int y) const { return Bytes()[Offset(x, y) + 3]; }
  void SetPixel(int x, int y, Rgb c, std::uint8_t alpha = 255);

  // Copies `src` with its top-left corner at (x, y), clipped to this picture.
  void Blit(const Bitmap32& src, int x, int y);
  void Fill(Rgb c, std::uint8_t alpha = 255);

  // Whether both show the very same pixels in memory, not only equal ones.
  bool SharesPixelsWith(const Bitmap32& other) const { return store_ == other.store_; }
  // Watches the pixels without holding them: the reference expires once no bitmap holds them,
  // and counts those that do.
  std::weak_ptr<const void> Watch() const { return store_; }
  // The pixels, valid while this bitmap (or another sharing them) lives unchanged; none of a
  // temporary.
  PictureView View() const& { return {width_, height_, Bytes()}; }
  PictureView View() const&& = delete;

  // Equal size and pixels.
  bool operator==(const Bitmap32& other) const;

 private:
  using Span = std::span<const std::uint8_t>;
  struct Store {
    std::vector<std::uint8_t> owned;  // empty when the pixels lie elsewhere
    Span bytes;
  };

  std::size_t Offset(int x, int y) const {
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
            static_cast<std::size_t>(x)) *
           kBytesPerPixel;
  }

  int width_ = 0;
  int height_ = 0;
  std::shared_ptr<Store> store_;
};
