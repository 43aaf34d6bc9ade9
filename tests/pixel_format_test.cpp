// Pictures converted to the pixels of the X server's visuals.
#include <gtest/gtest.h>

#include "platform/x11/pixel_format.h"

namespace {

// Red, green and blue masks, then depth, bits per pixel and the number of bits rows are padded to.
const PixelFormat kBgrx{0xFF0000, 0x00FF00, 0x0000FF, 24, 32, 32};
// Same masks as kBgrx, but the depth takes in the top eight bits, which no mask covers; these must
// come out as ones.
const PixelFormat kArgb{0xFF0000, 0x00FF00, 0x0000FF, 32, 32, 32};
const PixelFormat k565{0xF800, 0x07E0, 0x001F, 16, 16, 32};
const PixelFormat k555{0x7C00, 0x03E0, 0x001F, 15, 16, 32};
const PixelFormat k101010{0x3FF00000, 0x000FFC00, 0x000003FF, 30, 32, 32};

// Narrow channels drop low bits: in 565, 192 >> 3 is 24, 182 >> 2 is 45 and 122 >> 3 is 15. Wide
// ones refill them from the top: in 10 bits, 192 becomes (192 << 2) | (192 >> 6), which is 0x303.
TEST(PixelFormat, ChannelsScaledToTheirMasksAndOpaque) {
  const struct {
    const char* name;
    const PixelFormat& format;
    Rgb color;
    std::uint32_t value;
  } cases[] = {
      {"24-bit", kBgrx, {192, 182, 122}, 0xC0B67A},
      {"32-bit keeps alpha opaque", kArgb, {192, 182, 122}, 0xFFC0B67A},
      {"565 keeps the top bits", k565, {192, 182, 122}, (24u << 11) | (45u << 5) | 15u},
      {"565 white", k565, {255, 255, 255}, 0xFFFF},
      {"555 white, bit 15 outside the depth", k555, {255, 255, 255}, 0x7FFF},
      {"10 bits repeat the top bits",
       k101010,
       {192, 182, 122},
       (0x303u << 20) | (0x2DAu << 10) | 0x1E9u},
      {"10 bits white is all ones", k101010, {255, 255, 255}, 0x3FFFFFFF},
      {"black", k101010, {0, 0, 0}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(PixelValue(c.format, c.color), c.value) << c.name;
}

TEST(PixelFormat, PictureRowsArePaddedLittleEndianPixels) {
  Bitmap32 picture(3, 2);
  picture.SetPixel(0, 0, {255, 0, 0});
  picture.SetPixel(2, 1, {0, 0, 255});
  const std::vector<std::uint8_t> image = ConvertPicture(k565, picture.View());
  ASSERT_EQ(k565.RowBytes(3), 8u);  // 6 bytes padded to 32 bits
  ASSERT_EQ(image.size(), 16u);
  // Red is 0xF800 in 565, stored low byte first.
  EXPECT_EQ(image[0], 0x00);
  EXPECT_EQ(image[1], 0xF8);
  // Row 1 starts at byte 8 and its third pixel 4 bytes further on.
  EXPECT_EQ(image[8 + 4], 0x1F);
  EXPECT_EQ(image[8 + 5], 0x00);
  EXPECT_TRUE(kBgrx.IsBgrx());
  // The two formats differ in depth alone, so the masks do not settle the answer.
  EXPECT_FALSE(kArgb.IsBgrx());
}

}  // namespace
