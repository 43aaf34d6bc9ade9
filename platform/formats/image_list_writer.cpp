/*
 * Joins the pixels of a list's pictures, in list order, into one buffer for the block writer.
 */
#include "platform/formats/image_list_writer.h"

#include <vector>

#include "platform/formats/image_list_block_writer.h"

std::vector<std::uint8_t> WriteImageList(const TImageList& list) {
  std::vector<std::uint8_t> pixels;
  for (const Bitmap32& picture : list.Pictures())
    pixels.insert(pixels.end(), picture.Bytes().begin(), picture.Bytes().end());
  // The block only views `pixels`, so the buffer must outlive this call.
  return WriteImageListBlock({static_cast<std::uint32_t>(list.Count()),
                              static_cast<std::uint32_t>(list.Width),
                              static_cast<std::uint32_t>(list.Height), pixels});
}
