/*
 * Fills a list of equally sized pictures, singly or from a stored block that replaces them all,
 * and lends them out by index.
 */
#include "platform/components/image_list.h"

#include "platform/errors.h"
#include "platform/formats/image_list_block.h"

void TImageList::Add(const Bitmap32& picture) {
  if (picture.Width() != Width || picture.Height() != Height)
    throw InvalidOperation("Image size does not match the image list");
  pictures_.emplace_back(picture);
}

void TImageList::ReadData(std::span<const std::uint8_t> block) {
  const ImageListBlock read = ReadImageListBlock(block);
  const int width = static_cast<int>(read.width), height = static_cast<int>(read.height);
  // Bytes per picture, widened before multiplying: 16 by 16 gives 1024, so picture 2 starts at
  // byte 2048.
  const std::size_t size = static_cast<std::size_t>(read.width) * read.height * 4;
  std::vector<Bitmap32> pictures;
  pictures.reserve(read.count);
  for (std::uint32_t i = 0; i < read.count; ++i)
    pictures.emplace_back(Bitmap32::InPlace(width, height, read.pixels.subspan(size * i, size)));
  // Members change only after every picture is built, so an exception earlier leaves the old list
  // whole.
  Width = width;
  Height = height;
  pictures_ = std::move(pictures);
}

void TImageList::GetBitmap(int Index, TBitmap* Image) const {
  // Tested before the range, so an empty list ignores even index -1.
  if (pictures_.empty() || Image == nullptr) return;
  if (Index < 0 || Index >= Count()) throw InvalidOperation("Invalid ImageList Index");
  Image->Assign(pictures_[static_cast<std::size_t>(Index)]);
}
