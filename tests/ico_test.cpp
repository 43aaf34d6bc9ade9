/*
 * Checks the ICO writer and reader against each other, and the choice of an icon for a wanted
 * size. Generated pictures go through EncodeIco, their bytes are compared with the expected
 * layout, and DecodeIco must give the same pictures back. The rejection cases each start from a
 * small valid file, alter a copy of it and expect a FormatError with a given text. The byte
 * helpers index without bounds checks, so the offsets passed to them must lie inside the buffer.
 */
#include "platform/formats/ico.h"
#include "platform/formats/ico_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/best_fit.h"
#include "platform/errors.h"
#include "platform/formats/bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Varied colours; alpha runs through transparent, partial and opaque values.
Bitmap32 Picture(int w, int h) {
  Bitmap32 image(w, h);
  // Seeding from both sides makes the pictures repeatable from run to run.
  std::uint32_t seed = static_cast<std::uint32_t>(w * 7919 + h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      // Bits 4 and 5 of the seed pick the alpha, and 255 is listed twice, so opaque is the
      // commonest value.
      const std::uint8_t alphas[] = {0, 255, 128, 255};
      image.SetPixel(x, y,
                     {static_cast<std::uint8_t>(seed >> 8), static_cast<std::uint8_t>(seed >> 16),
                      static_cast<std::uint8_t>(seed >> 24)},
                     alphas[(seed >> 4) % 4]);
    }
  return image;
}

// Reads little-endian, lowest byte first: 40, 0, 0, 0 gives 40.
std::uint32_t U32At(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
}

// The buffer is taken by value, so the caller's bytes stay intact and one valid file can serve
// many cases.
Bytes With32(Bytes b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  return b;
}

Bytes With8(Bytes b, std::size_t at, std::uint8_t v) {
  b[at] = v;
  return b;
}

Bytes Appended(Bytes b, std::size_t n) {
  b.resize(b.size() + n, 0);
  return b;
}

TEST(IcoTest, SixSizeIconRoundTripsWithTheExpectedLayout) {
  std::vector<IcoImage> images;
  // Only the 256 pixel picture is stored as PNG; the others become bitmaps.
  for (int size : {256, 128, 64, 48, 32, 16}) images.push_back({Picture(size, size), size == 256});
  const Bytes ico = EncodeIco(images);

  EXPECT_EQ(Bytes(ico.begin(), ico.begin() + 6), (Bytes{0, 0, 1, 0, 6, 0}));
  // Each is 40 header bytes, 4 bytes a pixel and a 1-bit mask whose rows are padded to 4 bytes.
  // For 48 x 48: 40 + 9216 + 8 * 48 = 9640.
  const std::uint32_t bitmap_sizes[] = {67'624, 16'936, 9'640, 4'264, 1'128};
  // The first image follows the 6-byte header and six 16-byte entries: 6 + 6 * 16 = 102.
  std::uint32_t expected_offset = 102;
  for (std::size_t i = 0; i < images.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i + 1));
    const std::size_t e = 6 + 16 * i;
    // The directory has one byte for a side, so 256 is stored as 0.
    const auto side = static_cast<std::uint8_t>(images[i].image.Width() & 0xFF);
    EXPECT_EQ(Bytes(ico.begin() + static_cast<std::ptrdiff_t>(e),
                    ico.begin() + static_cast<std::ptrdiff_t>(e + 8)),
              (Bytes{side, side, 0, 0, 1, 0, 32, 0}));
    const std::uint32_t size = U32At(ico, e + 8), offset = U32At(ico, e + 12);
    EXPECT_EQ(offset, expected_offset);
    // Entry 0 is the PNG, whose length depends on compression, so its size is only used to place
    // the next image.
    if (i > 0) {
      EXPECT_EQ(size, bitmap_sizes[i - 1]);
    }
    expected_offset = offset + size;
  }
  EXPECT_EQ(ico.size(), expected_offset);
  // The 128 x 128 bitmap's header: 40 bytes, double height, one plane, 32 bits, uncompressed.
  const std::size_t bmp = U32At(ico, 6 + 16 + 12);
  EXPECT_EQ(U32At(ico, bmp), 40u);
  EXPECT_EQ(U32At(ico, bmp + 4), 128u);
  EXPECT_EQ(U32At(ico, bmp + 8), 256u);
  // Two 16-bit fields read as one: planes in the low half, bits per pixel in the high half.
  EXPECT_EQ(U32At(ico, bmp + 12), 1u | 32u << 16);
  EXPECT_EQ(U32At(ico, bmp + 16), 0u);

  const std::vector<IcoImage> decoded = DecodeIco(ico);
  ASSERT_EQ(decoded.size(), images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    EXPECT_EQ(decoded[i].png, images[i].png) << i;
    EXPECT_EQ(decoded[i].image, images[i].image) << i;
  }
}

// An old-style icon has no alpha at all: its opacity comes from the mask, which the writer
// sets where alpha is 0. 20 pixels wide, so mask rows carry padding and span bytes.
TEST(IcoTest, IconWithoutAlphaTakesOpacityFromTheMask) {
  const Bitmap32 picture = Picture(20, 3);
  Bytes ico = EncodeIco(std::vector<IcoImage>{{picture, false}});
  // The entry's offset field is 12 bytes into it; 40 more skips the bitmap header.
  const std::size_t pixels = U32At(ico, 6 + 12) + 40;
  // Alpha is the fourth byte of each pixel. The mask behind the pixels keeps what the writer put
  // there.
  for (std::size_t i = 0; i < 20 * 3; ++i) ico[pixels + i * 4 + 3] = 0;

  const Bitmap32 decoded = DecodeIco(ico).at(0).image;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 20; ++x) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      EXPECT_EQ(decoded.GetRgb(x, y), picture.GetRgb(x, y));
      // A mask bit knows only transparent or not, so a partial alpha of 128 comes back as 255.
      EXPECT_EQ(decoded.GetAlpha(x, y), picture.GetAlpha(x, y) == 0 ? 0 : 255);
    }
}

TEST(IcoTest, RejectsMalformedFilesNamingTheFault) {
  // One 2 x 2 bitmap: directory entry at 6, image at 22 (header 40, pixels 16, mask 8).
  const Bytes good = EncodeIco(std::vector<IcoImage>{{Picture(2, 2), false}});
  ASSERT_EQ(good.size(), 86u);
  // The unaltered file must decode, or a rejection below would say nothing about the altered
  // field.
  ASSERT_NO_THROW(DecodeIco(good));
  const Bytes png = EncodeIco(std::vector<IcoImage>{{Picture(2, 2), true}});
  const std::uint32_t png_size = U32At(png, 14);

  // An entry's size field is at 14 and its offset field at 18. Moving the offset from 22 to 23
  // makes the 64-byte image end at 87, past the 86 bytes of the file. With offset 4294967280,
  // adding 64 would wrap to 48 in 32 bits.
  const struct {
    const char* name;
    Bytes ico;
    // Part of the expected text is enough, since it is searched for within the whole message.
    std::string message;
    IcoLimits limits = {};
  } cases[] = {
      {"reserved field set", With8(good, 0, 1), "ICO: reserved header field is 1, not 0"},
      {"cursor type", With8(good, 2, 2), "ICO: resource type is 2, not 1"},
      {"count 0", With8(good, 4, 0), "ICO: the directory lists no images"},
      {"count over the limit", With8(good, 4, 2), "ICO: 2 images exceed the limit of 1", {1}},
      {"truncated header", Bytes(good.begin(), good.begin() + 5), "ICO: truncated header"},
      {"truncated directory", Bytes(good.begin(), good.begin() + 14),
       "ICO: truncated directory entry 1"},
      {"entry outside the file", With32(good, 18, 23), "ICO image 1: bytes 23..87 lie outside"},
      {"offset + size overflows", With32(good, 18, 0xFFFFFFF0u),
       "ICO image 1: offset 4294967280 + size 64 overflows"},
      {"offset in the directory", With32(good, 18, 6), "ICO image 1: offset 6 lies inside"},
      {"size too small", With32(good, 14, 63),
       "ICO image 1: image is 63 bytes but its 2 x 2 bitmap needs 64"},
      {"size too large", With32(Appended(good, 1), 14, 65), "image is 65 bytes"},
      {"24-bit bitmap", With8(good, 22 + 14, 24), "24-bit bitmaps are not supported"},
      {"bad header size", With32(good, 22, 108), "bitmap header is 108 bytes, not 40"},
      {"compressed bitmap", With32(good, 22 + 16, 3), "bitmap compression 3 is not supported"},
      {"two planes", With8(good, 22 + 12, 2), "bitmap has 2 planes, not 1"},
      {"zero width", With32(good, 22 + 4, 0), "bitmap width 0 is outside 1..256"},
      {"negative width", With32(good, 22 + 4, 0xFFFFFFFEu), "bitmap width -2"},
      {"odd height field", With32(good, 22 + 8, 3), "bitmap height field 3"},
      {"top-down height", With32(good, 22 + 8, 0xFFFFFFFCu), "bitmap height field -4"},
      {"width over the limit", good, "bitmap width 2 is outside 1..1", {64, 1}},
      {"truncated bitmap header", With32(good, 14, 20), "ICO image 1: truncated bitmap"},
      {"directory size disagrees", With8(good, 6, 3),
       "picture is 2 x 2 but the directory says 3 x 2"},
      {"entry longer than its PNG", With32(Appended(png, 1), 14, png_size + 1),
       "ICO image 1: PNG: 1 bytes of data after the IEND chunk"},
      {"entry shorter than its PNG", With32(png, 14, png_size - 1),
       "ICO image 1: PNG: truncated IEND chunk CRC"},
      {"PNG directory size disagrees", With8(png, 7, 1),
       "picture is 2 x 2 but the directory says 2 x 1"},
      {"PNG over the limit", png, "ICO image 1: PNG: image size 2 x 2 exceeds the limit", {64, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      DecodeIco(c.ico, c.limits);
      // Reached only when nothing was thrown; an exception of another type leaves the loop and
      // fails the test.
      ADD_FAILURE() << "accepted";
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(IcoTest, BestFitIsTheSmallestAtLeastAsWideElseTheLargest) {
  auto icons = [](std::initializer_list<int> sizes) {
    std::vector<Bitmap32> out;
    for (int s : sizes) out.push_back(Bitmap32(s, s));
    return out;
  };
  const std::vector<Bitmap32> six = icons({256, 128, 64, 48, 32, 16});
  // Unsorted and with 48 twice: a wanted 40 or 64 must give index 1, the first of the equal ones,
  // and 24 must give the 32 at index 2.
  const std::vector<Bitmap32> mixed = icons({16, 48, 32, 48});
  const struct {
    // A reference, so the two lists above must outlive the table.
    const std::vector<Bitmap32>& images;
    int size;
    std::size_t index;
  } cases[] = {
      {six, 16, 5},  {six, 1, 5},    {six, 20, 4},   {six, 32, 4},   {six, 33, 3},   {six, 256, 0},
      {six, 300, 0}, {mixed, 24, 2}, {mixed, 40, 1}, {mixed, 64, 1}, {mixed, 16, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(BestFit(c.images, c.size), c.index) << "size " << c.size;
}

}  // namespace
