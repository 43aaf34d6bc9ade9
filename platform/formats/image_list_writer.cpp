/*
 * Joins the pixels of a list's pictures, in list order, into one buffer and has
 * WriteImageListBlock put the header in front; the buffer lives until that call returns.
 */
#include "platform/formats/image_list_writer.h"

#include <vector>

#include "platform/formats/image_list_block_writer.h"

std::vector<std::uint8_t> WriteImageList(const TImageList& list) {
  std::vector<std::uint8_t> pixels;
  for (const KeptPicture& picture : list.Pictures())
    pixels.insert(pixels.end(), picture.Pixels().Bytes().begin(), picture.Pixels().Bytes().end());
  return WriteImageListBlock({static_cast<std::uint32_t>(list.Count()),
                              static_cast<std::uint32_t>(list.Width),
                              static_cast<std::uint32_t>(list.Height), pixels});
}
