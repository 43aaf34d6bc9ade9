// Pictures: bitmaps held in memory and the picture holder of an image control.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "platform/bitmap.h"
#include "platform/components/components.h"

class TGraphic : public TObject {
 public:
  // Called after the pixels changed.
  std::function<void()> OnChange;
  virtual const Bitmap32& Pixels() const = 0;

 protected:
  void Changed() {
    if (OnChange) OnChange();
  }
};

// A 32 bits per pixel bitmap without a mask.
class TBitmap : public TGraphic {
 public:
  const Bitmap32& Pixels() const override { return pixels_; }
  int Width() const { return pixels_.Width(); }
  int Height() const { return pixels_.Height(); }
  // Replaces the whole content, sharing the pixels given, and tells the owner to repaint.
  void Assign(Bitmap32 pixels);

 private:
  Bitmap32 pixels_;
};

// A PNG picture, decoded once when it is read.
class TPortableNetworkGraphic : public TGraphic {
 public:
  const Bitmap32& Pixels() const override { return pixels_; }
  void LoadFromBytes(std::span<const std::uint8_t> png);

 private:
  Bitmap32 pixels_;
};

// Holds at most one graphic.
class TPicture {
 public:
  std::function<void()> OnChange;

  const TGraphic* Graphic() const { return graphic_.get(); }
  // The picture's bitmap; a picture without one first becomes an empty bitmap.
  TBitmap* Bitmap();
  // The stored form: a counted class name, a 32-bit little-endian length, the bytes.
  void LoadData(std::span<const std::uint8_t> data);

 private:
  void SetGraphic(std::unique_ptr<TGraphic> graphic);
  std::unique_ptr<TGraphic> graphic_;
};
