// The digit strip: show-digit copies, and the stored "Li" block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/components/image_list.h"
#include "platform/errors.h"
#include "platform/formats/image_list_block.h"
#include "platform/formats/image_list_writer.h"
#include "resources/artwork.h"

namespace {

// Each test gets its own newly filled strip, so no test sees another's changes. Digit d is stored
// at index d.
class Strip : public ::testing::Test {
 protected:
  void SetUp() override {
    strip.Width = artwork::kDigitWidth;
    strip.Height = artwork::kDigitHeight;
    for (int d = 0; d < 10; ++d) strip.Add(artwork::DrawDigit(d));
  }
  TImageList strip;
};

TEST_F(Strip, GetBitmapCopiesThePictureAndLeavesTheStripAlone) {
  // The serialised strip serves as a snapshot: comparing these bytes later covers the sizes, the
  // count and every pixel.
  const std::vector<std::uint8_t> before = WriteImageList(strip);
  TBitmap target;
  int changes = 0;
  target.OnChange = [&] { ++changes; };
  strip.GetBitmap(7, &target);
  EXPECT_EQ(target.Pixels(), artwork::DrawDigit(7));
  EXPECT_EQ(target.Width(), 100);
  EXPECT_EQ(target.Height(), 150);
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 100; ++x) ASSERT_EQ(target.Pixels().GetAlpha(x, y), 255);
  // One copy must notify once, even though it sets both size and pixels. The count is read before
  // the later calls that change the target again.
  EXPECT_EQ(changes, 1);

  // The copy is the target's own: changing it leaves the strip as it was.
  Bitmap32 scribbled = target.Pixels();
  scribbled.Fill({1, 2, 3});
  target.Assign(scribbled);
  EXPECT_EQ(WriteImageList(strip), before);

  // The target holds the scribbled picture at first and the digit on the second call. Equal
  // results show that the copy replaces what was there instead of blending with it.
  strip.GetBitmap(7, &target);
  const Bitmap32 once = target.Pixels();
  strip.GetBitmap(7, &target);
  EXPECT_EQ(target.Pixels(), once);
}

TEST_F(Strip, IndexOutsideTheStripIsAnError) {
  TBitmap target;
  strip.GetBitmap(3, &target);
  // One past the last index, a negative one, and one so large that multiplying it by the 60,000
  // bytes of a picture overflows 32 bits.
  for (int index : {10, -1, 1 << 30}) {
    try {
      strip.GetBitmap(index, &target);
      ADD_FAILURE() << "index " << index << " was accepted";
    } catch (const InvalidOperation& e) {
      EXPECT_STREQ(e.what(), "Invalid ImageList Index");
    }
  }
  // A refused index leaves the target with the picture it had before.
  EXPECT_EQ(target.Pixels(), artwork::DrawDigit(3));
}

// Neither call throws. Index 0 is outside an empty strip too, yet there it is ignored, unlike a
// bad index in a filled strip.
TEST_F(Strip, EmptyStripOrMissingTargetCopiesNothing) {
  strip.GetBitmap(3, nullptr);
  TImageList empty;
  TBitmap target;
  empty.GetBitmap(0, &target);
  EXPECT_TRUE(target.Pixels().Empty());
}

TEST_F(Strip, StoredBlockLayout) {
  const std::vector<std::uint8_t> block = WriteImageList(strip);
  // 2 signature bytes, 12 header bytes and 10 * 100 * 150 * 4 = 600,000 pixel bytes.
  ASSERT_EQ(block.size(), 600'014u);
  EXPECT_EQ(std::string(block.begin(), block.begin() + 2), "Li");
  const std::uint8_t header[12] = {10, 0, 0, 0, 100, 0, 0, 0, 150, 0, 0, 0};
  EXPECT_EQ(std::memcmp(block.data() + 2, header, 12), 0);
  // First, middle and last picture; digit 4, for example, starts at 14 + 4 * 60,000 = 240,014.
  for (int d : {0, 4, 9}) {
    const Bitmap32 digit = artwork::DrawDigit(d);
    EXPECT_EQ(std::memcmp(block.data() + 14 + d * 60'000, digit.Bytes().data(), 60'000), 0) << d;
  }
  TImageList read;
  // The list goes on pointing into the block, as the address check below shows, so the block must
  // outlive the list and the bitmaps taken from it.
  read.ReadData(block);
  EXPECT_EQ(read.Count(), 10);
  EXPECT_EQ(read.Width, 100);
  EXPECT_EQ(read.Height, 150);
  EXPECT_EQ(WriteImageList(read), block);

  // The pictures stay where they lie in the block; showing one copies no pixels.
  TBitmap a, b;
  read.GetBitmap(7, &a);
  read.GetBitmap(7, &b);
  EXPECT_EQ(a.Pixels().Bytes().data(), block.data() + 14 + 7 * 60'000);
  EXPECT_TRUE(a.Pixels().SharesPixelsWith(b.Pixels()));
  // A change to a shown picture is its holder's own.
  Bitmap32 changed = a.Pixels();
  // Writing to a shared picture has to separate it first; otherwise the new colour would show up
  // in b and in the stored block.
  changed.SetPixel(0, 0, {9, 9, 9});
  EXPECT_EQ(b.Pixels().GetRgb(0, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(block[14 + 7 * 60'000], 0);
}

struct BadBlock {
  const char* name;
  std::vector<std::uint8_t> bytes;
  const char* error;
};

// Builds a block whose pixel byte count is given separately from its dimensions, so the two can
// disagree. The signature needs at least two characters, and the numbers are stored lowest byte
// first.
std::vector<std::uint8_t> Header(const char* sig, std::uint32_t count, std::uint32_t w,
                                 std::uint32_t h, std::size_t pixel_bytes) {
  std::vector<std::uint8_t> out(sig, sig + 2);
  for (std::uint32_t v : {count, w, h})
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  out.resize(out.size() + pixel_bytes, 0x55);
  return out;
}

// The size cases sit just off the boundary: a 2 x 2 picture needs 16 bytes and gets 17, and 11
// digits need 660,000 but get 600,000. The huge values must be refused by the limits, and read as
// unsigned: 0x80000000 is reported as 2147483648, not as a negative width.
TEST(ImageListBlock, RejectsMalformedBlocks) {
  const BadBlock cases[] = {
      {"empty", {}, "image list: truncated signature at byte 0"},
      {"header cut short", {'L', 'i', 10, 0, 0}, "image list: truncated image count at byte 2"},
      {"wrong signature", Header("IL", 1, 1, 1, 4), "image list: bad signature (expected \"Li\")"},
      {"one pixel byte short", Header("Li", 10, 100, 150, 599'999),
       "image list: block holds 599999 pixel bytes, header implies 600000"},
      {"bytes after the pixels", Header("Li", 1, 2, 2, 17),
       "image list: block holds 17 pixel bytes, header implies 16"},
      {"count larger than the bytes", Header("Li", 11, 100, 150, 600'000),
       "image list: block holds 600000 pixel bytes, header implies 660000"},
      {"huge count", Header("Li", 0xFFFFFFFF, 100, 150, 0),
       "image list: image count 4294967295 exceeds the limit of 256"},
      {"huge width", Header("Li", 1, 0x80000000, 1, 0),
       "image list: image size 2147483648 x 1 exceeds the limit"},
  };
  for (const BadBlock& c : cases) {
    try {
      ReadImageListBlock(c.bytes);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const FormatError& e) {
      // The whole message must match, including the byte position or the two counts.
      EXPECT_STREQ(e.what(), c.error) << c.name;
    }
  }
}

TEST(ImageListBlock, LimitsArePassedIn) {
  // Two 2 x 2 pictures take 2 * 16 = 32 pixel bytes. The block passes with the default limits, and
  // each limit below is set one under what it needs.
  const auto block = Header("Li", 2, 2, 2, 32);
  EXPECT_EQ(ReadImageListBlock(block).count, 2u);
  EXPECT_THROW(ReadImageListBlock(block, {.max_count = 1}), FormatError);
  EXPECT_THROW(ReadImageListBlock(block, {.max_pixel_bytes = 31}), FormatError);
}

}  // namespace
