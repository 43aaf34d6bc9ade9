/*
 * Loads pictures and reports pixel changes upward in two steps: a graphic calls its OnChange,
 * which the holding TPicture has pointed at its own.
 */
#include "platform/components/graphics.h"

#include <string>

#include "platform/errors.h"
#include "platform/formats/picture_data.h"
#include "platform/formats/png.h"

void TBitmap::Assign(Bitmap32 pixels) {
  pixels_ = std::move(pixels);
  Changed();
}

void TPortableNetworkGraphic::LoadFromBytes(std::span<const std::uint8_t> png) {
  pixels_ = DecodePng(png);
  Changed();
}

TBitmap* TPicture::Bitmap() {
  // Any other graphic, such as a PNG, is destroyed and replaced by an empty bitmap.
  if (auto* bitmap = dynamic_cast<TBitmap*>(graphic_.get())) return bitmap;
  auto bitmap = std::make_unique<TBitmap>();
  TBitmap* raw = bitmap.get();
  SetGraphic(std::move(bitmap));
  return raw;
}

void TPicture::SetGraphic(std::unique_ptr<TGraphic> graphic) {
  graphic_ = std::move(graphic);
  // Captures this, so the picture must stay at its address while it holds a graphic.
  graphic_->OnChange = [this] {
    if (OnChange) OnChange();
  };
  if (OnChange) OnChange();
}

void TPicture::LoadData(std::span<const std::uint8_t> data) {
  const PictureData read = ReadPictureData(data);
  if (read.class_name != "TPortableNetworkGraphic")
    throw FormatError("picture data: unknown graphic class " + read.class_name);
  auto png = std::make_unique<TPortableNetworkGraphic>();
  // Decoded before SetGraphic, so a throw here keeps the old graphic.
  png->LoadFromBytes(read.bytes);
  SetGraphic(std::move(png));
}
