/*
 * Writes an image list block as signature, three sizes and pixels. The pixel bytes must amount to
 * count * width * height * 4, or ReadImageListBlock will refuse the result.
 */
#include "platform/formats/image_list_block_writer.h"
#include "platform/formats/bytes.h"

std::vector<std::uint8_t> WriteImageListBlock(const ImageListBlock& block) {
  std::vector<std::uint8_t> out;
  out.reserve(kImageListHeaderBytes + block.pixels.size());
  PutText(out, "Li");
  PutU32LE(out, block.count);
  PutU32LE(out, block.width);
  PutU32LE(out, block.height);
  PutBytes(out, block.pixels);
  return out;
}
