/*
 * Builds an icon file in two passes. The first turns each picture into a blob, either PNG or a
 * bitmap with its mask, because the directory has to state sizes and offsets before any image
 * data. The second writes the header and directory, adding up offsets as it goes, and then appends
 * the blobs in the same order.
 */
#include <limits>
#include <stdexcept>
#include <string>

#include "platform/formats/bytes.h"
#include "platform/formats/ico_writer.h"
#include "platform/formats/png_writer.h"

using namespace ico_layout;

std::vector<std::uint8_t> EncodeIco(std::span<const IcoImage> images) {
  // The directory's count field has 16 bits.
  if (images.empty() || images.size() > 0xFFFF)
    throw std::invalid_argument("ICO: " + std::to_string(images.size()) + " images, not 1..65535");
  std::vector<std::vector<std::uint8_t>> blobs;
  for (const IcoImage& entry : images) {
    const Bitmap32& image = entry.image;
    if (image.Width() < 1 || image.Width() > 256 || image.Height() < 1 || image.Height() > 256)
      throw std::invalid_argument("ICO: a " + std::to_string(image.Width()) + " x " +
                                  std::to_string(image.Height()) +
                                  " picture does not fit an icon (1..256)");
    if (entry.png) {
      blobs.push_back(EncodePng(image, true));
      continue;
    }
    const auto w = static_cast<std::uint32_t>(image.Width());
    const auto h = static_cast<std::uint32_t>(image.Height());
    std::vector<std::uint8_t> blob;
    PutU32LE(blob, kBitmapHeaderSize);
    PutU32LE(blob, w);
    PutU32LE(blob, h * 2);  // the pixels and the mask
    PutU16LE(blob, 1);      // planes
    PutU16LE(blob, 32);     // bits per pixel
    PutU32LE(blob, 0);      // uncompressed RGB
    PutU32LE(blob, static_cast<std::uint32_t>(BitmapBodySize(w, h)));
    for (int i = 0; i < 4; ++i) PutU32LE(blob, 0);  // resolution, colour counts
    // Bottom row first, the order ReadBitmap flips back.
    for (int y = image.Height() - 1; y >= 0; --y) PutBytes(blob, image.Row(y));
    for (int y = image.Height() - 1; y >= 0; --y) {
      // Starting from zeros leaves the padding bits clear. A row 33 pixels wide takes 8 bytes, not
      // 5.
      std::vector<std::uint8_t> bits(MaskRowBytes(w), 0);
      // Only alpha 0 sets a mask bit. A wholly transparent picture has no alpha for ReadBitmap to
      // find, so it falls back on this mask and still comes out transparent.
      for (int x = 0; x < image.Width(); ++x)
        if (image.GetAlpha(x, y) == 0) bits[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      PutBytes(blob, bits);
    }
    blobs.push_back(std::move(blob));
  }

  std::vector<std::uint8_t> out;
  PutU16LE(out, 0);  // reserved
  PutU16LE(out, 1);  // icon
  PutU16LE(out, static_cast<std::uint32_t>(images.size()));
  std::uint64_t offset = kHeaderSize + std::uint64_t{kEntrySize} * images.size();
  for (std::size_t i = 0; i < images.size(); ++i) {
    // Both the size and the offset fields have 32 bits, so the end of each blob is checked before
    // either is narrowed.
    if (offset + blobs[i].size() > std::numeric_limits<std::uint32_t>::max())
      throw std::length_error("ICO: the images exceed 4 GiB");
    PutU8(out, images[i].image.Width() & 0xFF);  // 256 is stored as 0
    PutU8(out, images[i].image.Height() & 0xFF);
    PutU8(out, 0);      // colour count: not a palette image
    PutU8(out, 0);      // reserved
    PutU16LE(out, 1);   // planes
    PutU16LE(out, 32);  // bits per pixel
    PutU32LE(out, static_cast<std::uint32_t>(blobs[i].size()));
    PutU32LE(out, static_cast<std::uint32_t>(offset));
    offset += blobs[i].size();
  }
  // The order must match the directory loop, or the offsets would point at the wrong images.
  for (const auto& blob : blobs) PutBytes(out, blob);
  return out;
}
