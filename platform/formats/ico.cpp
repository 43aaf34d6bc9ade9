/*
 * Decodes an icon file into its pictures. DecodeIco reads the header and the whole directory
 * through one ByteReader, then takes the entries in order, cuts each one's bytes out of the file
 * and picks the decoder by content: data that starts with the PNG signature goes to DecodePng, the
 * rest to ReadBitmap. Both give a Bitmap32, whose size must match the directory entry. The first
 * fault ends the whole decode with an exception, so a caller gets all the pictures or none.
 */
#include "platform/formats/ico.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

#include "platform/errors.h"
#include "platform/formats/bytes.h"
#include "platform/formats/png.h"

namespace {

using namespace ico_layout;

struct Entry {
  std::uint32_t width = 0, height = 0;  // 0 in the file stands for 256
  std::uint32_t size = 0, offset = 0;
};

// For faults in one image, where the label names the image rather than the file.
[[noreturn]] void Fail(const std::string& label, const std::string& message) {
  throw FormatError(label + ": " + message);
}

std::string Size(std::uint32_t w, std::uint32_t h) {
  return std::to_string(w) + " x " + std::to_string(h);
}

Bitmap32 ReadBitmap(std::span<const std::uint8_t> bytes, const std::string& label,
                    const IcoLimits& limits) {
  ByteReader in(bytes, label);
  const std::uint32_t header_size = in.U32LE("bitmap header size");
  if (header_size != kBitmapHeaderSize)
    in.Fail("bitmap header is " + std::to_string(header_size) + " bytes, not 40");
  const auto width = static_cast<std::int32_t>(in.U32LE("bitmap width"));
  const auto double_height = static_cast<std::int32_t>(in.U32LE("bitmap height"));
  const std::uint16_t planes = in.U16LE("bitmap planes");
  const std::uint16_t bit_count = in.U16LE("bitmap bit count");
  const std::uint32_t compression = in.U32LE("bitmap compression");
  // The fields above take 20 bytes, so this skips the other 20 and leaves the reader at the first
  // pixel.
  in.Take(kBitmapHeaderSize - in.Position(), "bitmap header");  // sizes and colour counts

  if (width <= 0 || static_cast<std::uint32_t>(width) > limits.max_size)
    in.Fail("bitmap width " + std::to_string(width) + " is outside 1.." +
            std::to_string(limits.max_size));
  // A field of 32 means 16 rows of pixels and 16 rows of mask. A negative height, which marks a
  // top-down bitmap, is refused here, so the row flip below fits each image that gets through.
  if (double_height <= 0 || double_height % 2 != 0 ||
      static_cast<std::uint32_t>(double_height / 2) > limits.max_size)
    in.Fail("bitmap height field " + std::to_string(double_height) +
            " is not twice a height in 1.." + std::to_string(limits.max_size));
  if (planes != 1) in.Fail("bitmap has " + std::to_string(planes) + " planes, not 1");
  if (bit_count != 32)
    in.Fail(std::to_string(bit_count) + "-bit bitmaps are not supported (only 32-bit)");
  if (compression != 0)
    in.Fail("bitmap compression " + std::to_string(compression) +
            " is not supported (only uncompressed RGB)");

  const auto w = static_cast<std::uint32_t>(width);
  const auto h = static_cast<std::uint32_t>(double_height / 2);
  const std::uint64_t expected = std::uint64_t{kBitmapHeaderSize} + BitmapBodySize(w, h);
  // A 16 x 16 image needs 40 + 1024 + 64 = 1128 bytes, its 2-byte mask rows being padded to 4.
  // Surplus bytes fail just as missing ones do, and this is settled before the picture is
  // allocated.
  if (bytes.size() != expected)
    in.Fail("image is " + std::to_string(bytes.size()) + " bytes but its " + Size(w, h) +
            " bitmap needs " + std::to_string(expected));

  const auto pixels = in.Take(std::size_t{w} * h * 4, "bitmap pixels");
  const auto mask = in.Take(std::size_t{MaskRowBytes(w)} * h, "bitmap mask");
  Bitmap32 image(width, static_cast<int>(h));
  // One pixel with non-zero alpha is enough to keep the stored alpha channel as it is; the mask is
  // then ignored.
  bool any_alpha = false;
  for (std::uint32_t y = 0; y < h; ++y) {
    // Rows are stored bottom-up, so picture row 0 comes from the last stored row.
    const auto src = pixels.subspan(std::size_t{h - 1 - y} * w * 4, std::size_t{w} * 4);
    std::copy(src.begin(), src.end(), image.MutableRow(static_cast<int>(y)).begin());
    for (std::uint32_t x = 0; x < w; ++x) any_alpha = any_alpha || src[x * 4 + 3] != 0;
  }
  if (!any_alpha) {
    // An old-style icon: its opacity is in the mask, a set bit meaning transparent.
    for (std::uint32_t y = 0; y < h; ++y) {
      const auto bits = mask.subspan(std::size_t{h - 1 - y} * MaskRowBytes(w), MaskRowBytes(w));
      auto row = image.MutableRow(static_cast<int>(y));
      // The leftmost pixel is the highest bit: x = 10 reads byte 1, bit 5.
      for (std::uint32_t x = 0; x < w; ++x)
        row[x * 4 + 3] = (bits[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
    }
  }
  return image;
}

}  // namespace

std::vector<IcoImage> DecodeIco(std::span<const std::uint8_t> bytes, const IcoLimits& limits) {
  ByteReader in(bytes, "ICO");
  const std::uint16_t reserved = in.U16LE("header");
  const std::uint16_t type = in.U16LE("header");
  const std::uint16_t count = in.U16LE("header");
  if (reserved != 0) in.Fail("reserved header field is " + std::to_string(reserved) + ", not 0");
  if (type != 1) in.Fail("resource type is " + std::to_string(type) + ", not 1 (icon)");
  if (count == 0) in.Fail("the directory lists no images");
  // Checked before the entries are allocated and read.
  if (count > limits.max_images)
    in.Fail(std::to_string(count) + " images exceed the limit of " +
            std::to_string(limits.max_images));

  // With three images the directory ends at 6 + 3 * 16 = 54, the lowest offset an image may have.
  const std::uint64_t directory_end = kHeaderSize + std::uint64_t{kEntrySize} * count;
  std::vector<Entry> entries(count);
  for (std::size_t i = 0; i < count; ++i) {
    Entry& e = entries[i];
    const std::string what = "directory entry " + std::to_string(i + 1);
    e.width = in.U8(what);
    e.height = in.U8(what);
    in.Take(6, what);  // colour count, reserved, planes, bit count: the image itself tells
    e.size = in.U32LE(what);
    e.offset = in.U32LE(what);
    if (e.width == 0) e.width = 256;
    if (e.height == 0) e.height = 256;
  }

  std::vector<IcoImage> images;
  for (std::size_t i = 0; i < count; ++i) {
    const Entry& e = entries[i];
    const std::string label = "ICO image " + std::to_string(i + 1);
    const auto fail = [&](const std::string& message) { Fail(label, message); };
    // This has to come before the range check, whose message adds offset and size in 32 bits.
    if (e.size > std::numeric_limits<std::uint32_t>::max() - e.offset)
      fail("offset " + std::to_string(e.offset) + " + size " + std::to_string(e.size) +
           " overflows");
    if (std::uint64_t{e.offset} + e.size > bytes.size())
      fail("bytes " + std::to_string(e.offset) + ".." + std::to_string(e.offset + e.size) +
           " lie outside the file of " + std::to_string(bytes.size()) + " bytes");
    if (e.offset < directory_end)
      fail("offset " + std::to_string(e.offset) + " lies inside the directory");
    const auto data = bytes.subspan(e.offset, e.size);

    IcoImage image;
    // The length test guards std::equal, which would read past data shorter than the signature.
    image.png = data.size() >= kPngSignature.size() &&
                std::equal(kPngSignature.begin(), kPngSignature.end(), data.begin());
    if (image.png) {
      try {
        image.image = DecodePng(data, PngLimits{limits.max_size, limits.max_size});
      } catch (const FormatError& error) {
        // DecodePng knows nothing of the icon, so its message is thrown again with the image's
        // number in front.
        fail(error.what());
      }
    } else {
      image.image = ReadBitmap(data, label, limits);
    }
    const auto w = static_cast<std::uint32_t>(image.image.Width());
    const auto h = static_cast<std::uint32_t>(image.image.Height());
    // An entry can state at most 256, so a larger picture fails here even if the limits allow it.
    if (w != e.width || h != e.height)
      fail("picture is " + Size(w, h) + " but the directory says " + Size(e.width, e.height));
    images.push_back(std::move(image));
  }
  return images;
}
