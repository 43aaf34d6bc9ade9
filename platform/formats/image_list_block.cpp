/*
 * Reads a stored image list as a view on the caller's bytes. The header fields are held to the
 * limits first; PixelBytes then works out the size they imply, and the rest of the block must have
 * exactly that size.
 */
#include "platform/formats/image_list_block.h"

#include <limits>
#include <string>

#include "platform/formats/bytes.h"

namespace {

// count * width * height * 4, or nothing when it does not fit in size_t.
bool PixelBytes(std::uint32_t count, std::uint32_t width, std::uint32_t height, std::size_t& out) {
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  std::size_t n = 4;
  for (std::size_t f : {std::size_t{count}, std::size_t{width}, std::size_t{height}}) {
    // Dividing first finds an overflow before it happens. A zero factor is let through and makes
    // the result 0.
    if (f != 0 && n > kMax / f) return false;
    n *= f;
  }
  out = n;
  return true;
}

}  // namespace

// The caller must keep the bytes alive as long as the returned block's pixels are used.
ImageListBlock ReadImageListBlock(std::span<const std::uint8_t> bytes,
                                  const ImageListLimits& limits) {
  ByteReader in(bytes, "image list");
  auto sig = in.Take(2, "signature");
  if (sig[0] != 'L' || sig[1] != 'i') in.Fail("bad signature (expected \"Li\")");
  ImageListBlock block;
  block.count = in.U32LE("image count");
  block.width = in.U32LE("image width");
  block.height = in.U32LE("image height");
  if (block.count > limits.max_count)
    in.Fail("image count " + std::to_string(block.count) + " exceeds the limit of " +
            std::to_string(limits.max_count));
  if (block.width > limits.max_width || block.height > limits.max_height)
    in.Fail("image size " + std::to_string(block.width) + " x " + std::to_string(block.height) +
            " exceeds the limit");
  std::size_t n = 0;
  // The separate limits are not enough: by default they would together allow 256 * 4096 * 4096 * 4
  // bytes, or 16 GiB, against 64 MiB here.
  if (!PixelBytes(block.count, block.width, block.height, n) || n > limits.max_pixel_bytes)
    in.Fail("pixel data exceeds the limit");
  if (in.Remaining() != n)
    in.Fail("block holds " + std::to_string(in.Remaining()) + " pixel bytes, header implies " +
            std::to_string(n));
  block.pixels = in.Take(n, "pixels");
  return block;
}
