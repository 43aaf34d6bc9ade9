// The stored form of a picture property: counted class name, 32-bit length, the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/formats/picture_data.h"
#include "platform/formats/picture_data_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The 32 bytes lie as follows: the name's length at 0, the name at 1 to 23, the file's length at
// 24 to 27, the file from 28.
TEST(PictureData, ReadsWhatIsWrittenWhereItLies) {
  const Bytes file = {0x89, 'P', 'N', 'G'};
  const Bytes data = WritePictureData("TPortableNetworkGraphic", file);
  ASSERT_EQ(data.size(), 1u + 23 + 4 + 4);
  EXPECT_EQ(data[0], 23);
  // The length is little-endian, so its low byte comes first.
  EXPECT_EQ(data[24], 4);
  const PictureData read = ReadPictureData(data);
  EXPECT_EQ(read.class_name, "TPortableNetworkGraphic");
  // Comparing addresses shows that the bytes are a view into data and not a copy, so data must
  // outlive read.
  EXPECT_EQ(read.bytes.data(), data.data() + 28);
  EXPECT_EQ(Bytes(read.bytes.begin(), read.bytes.end()), file);
}

TEST(PictureData, RejectsMalformedData) {
  const struct {
    const char* name;
    Bytes data;
    const char* error;
  } cases[] = {
      {"empty", {}, "picture data: truncated class name length at byte 0"},
      {"class name cut short", {5, 'T', 'B'}, "picture data: truncated class name at byte 1"},
      {"no length", {1, 'T', 4, 0}, "picture data: truncated data length at byte 2"},
      {"length past the end",
       {1, 'T', 9, 0, 0, 0, 1, 2},
       "picture data: length 9 does not match the 2 bytes that follow"},
      {"bytes after the file",
       {1, 'T', 1, 0, 0, 0, 1, 2},
       "picture data: length 1 does not match the 2 bytes that follow"},
      {"huge length",
       {1, 'T', 0xFF, 0xFF, 0xFF, 0xFF, 1},
       "picture data: length 4294967295 does not match the 1 bytes that follow"},
  };
  for (const auto& c : cases) {
    try {
      ReadPictureData(c.data);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const FormatError& e) {
      // The whole text is compared, with its offset, which is where the field cut short begins:
      // {1, 'T', 4, 0} has its length field at byte 2. Any other type of exception leaves the loop
      // and fails the test.
      EXPECT_STREQ(e.what(), c.error) << c.name;
    }
  }
}

}  // namespace
