/*
 * Fills graphics with pixels and lets a picture own one graphic of either kind. Stored data passes
 * through LoadData, which decodes it into a new graphic and hands that to SetGraphic, where the
 * picture's OnChange is tied to the graphic's.
 */
#include "platform/graphics.h"

#include <string>

#include "platform/formats/bytes.h"
#include "platform/formats/png.h"

void TBitmap::Assign(Bitmap32 pixels) {
  pixels_ = std::move(pixels);
  Changed();
}

void TPortableNetworkGraphic::LoadFromBytes(std::span<const std::uint8_t> png) {
  pixels_ = DecodePng(png);
  Changed();
}

// A graphic of another kind is discarded for a new bitmap. The picture keeps ownership, so the
// pointer lasts only until the graphic is replaced.
TBitmap* TPicture::Bitmap() {
  if (auto* bitmap = dynamic_cast<TBitmap*>(graphic_.get())) return bitmap;
  auto bitmap = std::make_unique<TBitmap>();
  TBitmap* raw = bitmap.get();
  SetGraphic(std::move(bitmap));
  return raw;
}

void TPicture::SetGraphic(std::unique_ptr<TGraphic> graphic) {
  graphic_ = std::move(graphic);
  // The handler captures `this`, so the picture must stay at its address while the graphic can
  // report changes.
  graphic_->OnChange = [this] {
    if (OnChange) OnChange();
  };
  if (OnChange) OnChange();
}

void TPicture::LoadData(std::span<const std::uint8_t> data) {
  ByteReader in(data, "picture data");
  const std::uint8_t name_length = in.U8("class name length");
  auto name_bytes = in.Take(name_length, "class name");
  const std::string class_name(name_bytes.begin(), name_bytes.end());
  const std::uint32_t length = in.U32LE("data length");
  if (length != in.Remaining())
    in.Fail("length " + std::to_string(length) + " does not match the " +
            std::to_string(in.Remaining()) + " bytes that follow");
  auto bytes = in.Take(length, "data");
  if (class_name != "TPortableNetworkGraphic") in.Fail("unknown graphic class " + class_name);
  auto png = std::make_unique<TPortableNetworkGraphic>();
  // Decoding precedes SetGraphic, so a PNG that throws leaves the current graphic in place.
  png->LoadFromBytes(bytes);
  SetGraphic(std::move(png));
}
