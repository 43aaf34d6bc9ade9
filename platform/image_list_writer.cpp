/*
 * Lays the pictures' pixels end to end and passes them, with the list's count and sizes, to the
 * block writer, which puts the header first.
 */
#include <vector>

#include "platform/formats/image_list_block.h"
#include "platform/image_list.h"

std::vector<std::uint8_t> TImageList::WriteData() const {
  std::vector<std::uint8_t> pixels;
  for (const Bitmap32& picture : pictures_)
    pixels.insert(pixels.end(), picture.Bytes().begin(), picture.Bytes().end());
  return WriteImageListBlock({static_cast<std::uint32_t>(Count()),
                              static_cast<std::uint32_t>(Width), static_cast<std::uint32_t>(Height),
                              pixels});
}
