/*
 * Keeps equally sized pictures back to back in one pixel buffer, so a picture is found by its
 * index times the bytes per picture. Add appends to that buffer, ReadData replaces it together
 * with the sizes and count, and GetBitmap copies one slice out.
 */
#include "platform/image_list.h"

#include "platform/errors.h"
#include "platform/formats/image_list_block.h"

void TImageList::Add(const Bitmap32& picture) {
  if (picture.Width() != Width || picture.Height() != Height)
    throw InvalidOperation("Image size does not match the image list");
  pixels_.insert(pixels_.end(), picture.Bytes().begin(), picture.Bytes().end());
  ++count_;
}

void TImageList::ReadData(std::span<const std::uint8_t> block) {
  ImageListBlock read = ReadImageListBlock(block);
  Width = static_cast<int>(read.width);
  Height = static_cast<int>(read.height);
  count_ = static_cast<int>(read.count);
  pixels_ = std::move(read.pixels);
}

std::vector<std::uint8_t> TImageList::WriteData() const {
  return WriteImageListBlock({static_cast<std::uint32_t>(count_), static_cast<std::uint32_t>(Width),
                              static_cast<std::uint32_t>(Height), pixels_});
}

void TImageList::GetBitmap(int Index, TBitmap* Image) const {
  if (count_ == 0 || Image == nullptr) return;
  if (Index < 0 || Index >= count_) throw InvalidOperation("Invalid ImageList Index");
  // At 16 by 16 with 4 bytes a pixel a picture takes 1024 bytes, so index 2 starts at byte 2048.
  // The widening casts come first so the product is not computed in int.
  const std::size_t size =
      static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height) * Bitmap32::kBytesPerPixel;
  Image->Assign(Bitmap32(Width, Height,
                         std::span(pixels_).subspan(size * static_cast<std::size_t>(Index), size)));
}
