/*
 * Keeps pixels in a reference-counted Store whose `bytes` span is what readers see, over either
 * the Store's own vector or memory lying elsewhere. Writers go through MutableBytes, which may
 * first move the bitmap to a Store of its own, so a span fetched before a write may no longer be
 * this bitmap's pixels.
 */
#include "platform/bitmap.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

std::size_t PixelBytes(int width, int height) {
  // Tested before the casts, which would turn -1 into a huge count.
  if (width < 0 || height < 0) throw std::invalid_argument("negative bitmap size");
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
         Bitmap32::kBytesPerPixel;
}

}  // namespace

Bitmap32::Bitmap32(int width, int height) : width_(width), height_(height) {
  store_ = std::make_shared<Store>();
  store_->owned.resize(PixelBytes(width, height));
  // Set after the vector has its final size, since resizing may move its data.
  store_->bytes = store_->owned;
  Fill({});
}

Bitmap32::Bitmap32(int width, int height, std::span<const std::uint8_t> bgra)
    : width_(width), height_(height) {
  if (bgra.size() != PixelBytes(width, height))
    throw std::invalid_argument("bitmap size does not match its pixels");
  store_ = std::make_shared<Store>();
  store_->owned.assign(bgra.begin(), bgra.end());
  store_->bytes = store_->owned;
}

Bitmap32 Bitmap32::InPlace(int width, int height, std::span<const std::uint8_t> bgra) {
  if (bgra.size() != PixelBytes(width, height))
    throw std::invalid_argument("bitmap size does not match its pixels");
  Bitmap32 view;
  view.width_ = width;
  view.height_ = height;
  view.store_ = std::make_shared<Store>();
  view.store_->bytes = bgra;
  return view;
}

std::span<std::uint8_t> Bitmap32::MutableBytes() {
  if (!store_) return {};
  // Writing in place needs a sole holder and bytes that lie in its own vector; an InPlace bitmap
  // has an empty vector and so is copied. Weak references from Watch do not add to use_count.
  const bool own = store_.use_count() == 1 && store_->owned.data() == store_->bytes.data() &&
                   !store_->owned.empty();
  if (!own) {
    auto copy = std::make_shared<Store>();
    copy->owned.assign(store_->bytes.begin(), store_->bytes.end());
    copy->bytes = copy->owned;
    store_ = std::move(copy);
  }
  return store_->owned;
}

bool Bitmap32::operator==(const Bitmap32& other) const {
  if (width_ != other.width_ || height_ != other.height_) return false;
  // A shared Store needs no comparison of pixels; two default bitmaps, both without a Store, also
  // end here.
  if (store_ == other.store_) return true;
  const Span a = Bytes(), b = other.Bytes();
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

Rgb Bitmap32::GetRgb(int x, int y) const {
  const std::uint8_t* p = Bytes().data() + Offset(x, y);
  return {p[2], p[1], p[0]};
}

void Bitmap32::SetPixel(int x, int y, Rgb c, std::uint8_t alpha) {
  std::uint8_t* p = MutableBytes().data() + Offset(x, y);
  p[0] = c.b;
  p[1] = c.g;
  p[2] = c.r;
  p[3] = alpha;
}

void Bitmap32::Fill(Rgb c, std::uint8_t alpha) {
  const std::span<std::uint8_t> bytes = MutableBytes();
  for (std::size_t i = 0; i < bytes.size(); i += kBytesPerPixel) {
    bytes[i] = c.b;
    bytes[i + 1] = c.g;
    bytes[i + 2] = c.r;
    bytes[i + 3] = alpha;
  }
}

void Bitmap32::Blit(const Bitmap32& src, int x, int y) {
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  // At x = -2, a 5-wide source on a 10-wide picture gives columns 0 to 3, read from source column
  // 2 on.
  const int x1 = std::min(x + src.width_, width_), y1 = std::min(y + src.height_, height_);
  if (x0 >= x1 || y0 >= y1) return;
  // Must come before MutableBytes: the extra share makes that call copy, so source and target
  // never overlap.
  const Bitmap32 source = src;  // keeps the pixels alive should `src` be this very bitmap
  const std::span<std::uint8_t> to = MutableBytes();
  const Span from = source.Bytes();
  const std::size_t n = static_cast<std::size_t>(x1 - x0) * kBytesPerPixel;
  for (int row = y0; row < y1; ++row)
    std::memmove(to.data() + Offset(x0, row), from.data() + source.Offset(x0 - x, row - y), n);
}
