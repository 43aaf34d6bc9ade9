// The binary component stream: reading, writing, and refusing what is malformed.
#include <gtest/gtest.h>

#include <string>

#include "component_stream_cases.h"
#include "platform/errors.h"
#include "platform/formats/component_stream.h"
#include "platform/formats/component_stream_writer.h"

namespace {

using stream_cases::StreamBytes;

// Checks the component stream in both directions: ReadComponentStream turns bytes into a
// ComponentRecord tree, WriteComponentStream turns a tree into bytes, and both refuse bad input by
// throwing FormatError. Refusals of malformed streams and unwritable trees are matched on the
// exact message. Sample streams come from stream_cases, are spelled out with StreamBytes or are
// made by the writer. The tests share no state and can run in any order.
TEST(ComponentStream, GoodStreamReadsAsItsTreeAndWritesBackByteForByte) {
  const std::vector<std::uint8_t> bytes = stream_cases::GoodStream();
  const ComponentRecord tree = stream_cases::GoodTree();
  EXPECT_EQ(ReadComponentStream(bytes), tree);
  EXPECT_EQ(WriteComponentStream(tree), bytes);
}

TEST(ComponentStream, LongestNamesAndStringsRoundTrip) {
  // 239 is 0xEF; from 240 (0xF0) on, a class name's length byte would read as flags. The other
  // texts reach 255, the most one length byte can count. The empty binary and the child without a
  // component name cover zero lengths that are allowed.
  const ComponentRecord tree{std::string(239, 'C'),
                             std::string(255, 'n'),
                             {{std::string(255, 'p'), std::string(255, 's')},
                              {"Id", Identifier{std::string(255, 'i')}},
                              {"Empty", Binary{}}},
                             {{"T", "", {}, {}}}};
  const std::vector<std::uint8_t> bytes = WriteComponentStream(tree);
  EXPECT_EQ(ReadComponentStream(bytes), tree);
}

TEST(ComponentStream, IntegersTakeTheSmallestTag) {
  struct Case {
    std::int32_t value;
    std::uint8_t tag;
    std::size_t value_bytes;
  };
  // The values sit on both sides of each width limit: 127 and -128 fit one signed byte, 128 and
  // -129 need two, 32768 and -32769 need four.
  const Case cases[] = {
      {0, 2, 1},
      {127, 2, 1},
      {-128, 2, 1},
      {128, 3, 2},
      {-129, 3, 2},
      {32767, 3, 2},
      {-32768, 3, 2},
      {32768, 4, 4},
      {-32769, 4, 4},
      {2147483647, 4, 4},
      {-2147483647 - 1, 4, 4},
  };
  for (const Case& c : cases) {
    const ComponentRecord tree{"T", "", {{"V", c.value}}, {}};
    const std::vector<std::uint8_t> bytes = WriteComponentStream(tree);
    // "TPF0", "\1T", "\0", "\1V", then the tag and the value, then two list ends.
    ASSERT_EQ(bytes.size(), 4 + 2 + 1 + 2 + 1 + c.value_bytes + 2) << c.value;
    // The tag is at 4 + 2 + 1 + 2 = 9. The size check above ends the test on a mismatch, so the
    // indexes from here on stay inside the vector.
    EXPECT_EQ(bytes[9], c.tag) << c.value;
    std::uint32_t stored = 0;
    for (std::size_t i = 0; i < c.value_bytes; ++i)
      stored |= std::uint32_t{bytes[10 + i]} << (8 * i);
    // Values are little-endian two's complement: -129 is stored as 7F FF, gathered above as
    // 0xFF7F, and the mask cuts 0xFFFFFF7F to the same. Four bytes need their own mask because
    // shifting a 32-bit 1 by 32 is undefined.
    EXPECT_EQ(stored, static_cast<std::uint32_t>(c.value) &
                          (c.value_bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * c.value_bytes)) - 1))
        << c.value;
    EXPECT_EQ(ReadComponentStream(bytes), tree) << c.value;
  }
}

// 0xFFFF under the two-byte tag must read as -1, so the sign is extended from the stored width.
// The bytes are not compared with the writer's, which would use one-byte tags here.
TEST(ComponentStream, WiderTagsStillReadSmallValues) {
  // Other writers need not pick the smallest tag.
  // clang-format off
  const auto bytes = StreamBytes()
      .Raw("TPF0")
      .Str("T").Str("")
      .Str("A").U8(4).U32(5)
      .Str("B").U8(3).U16(0xFFFF)
      .U8(0)
      .U8(0)
      .bytes;
  // clang-format on
  const ComponentRecord tree = ReadComponentStream(bytes);
  ASSERT_EQ(tree.properties.size(), 2u);
  EXPECT_EQ(tree.properties[0].value, PropertyValue(std::int32_t{5}));
  EXPECT_EQ(tree.properties[1].value, PropertyValue(std::int32_t{-1}));
}

// An accepted stream is recorded as a failure without leaving the loop, so the remaining cases
// still run.
TEST(ComponentStream, RejectsMalformedStreams) {
  for (const stream_cases::MalformedStream& c : stream_cases::MalformedStreams()) {
    try {
      ReadComponentStream(c.bytes, c.limits);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const FormatError& e) {
      EXPECT_STREQ(e.what(), c.error) << c.name;
    }
  }
}

TEST(ComponentStream, LimitsAllowExactlyTheirCount) {
  // Root, child A, grandchild B: 3 components, 2 levels, 2 properties.
  // clang-format off
  const auto bytes = StreamBytes()
      .Raw("TPF0")
      .Str("TForm").Str("F").Str("X").U8(8).U8(0)
        .Str("TA").Str("A").Str("Y").U8(9).U8(0)
          .Str("TB").Str("B").U8(0).U8(0)
        .U8(0)
      .U8(0)
      .bytes;
  // clang-format on
  const ComponentRecord tree =
      ReadComponentStream(bytes, {.max_depth = 2, .max_components = 3, .max_properties = 2});
  ASSERT_EQ(tree.children.size(), 1u);
  ASSERT_EQ(tree.children[0].children.size(), 1u);
  EXPECT_EQ(tree.children[0].children[0].name, "B");
  // Each call sets one limit one too low and leaves the others at their defaults. The root counts
  // as a component but not as a level. X and Y belong to different components, so refusing
  // max_properties = 1 shows that properties are counted over the whole stream.
  EXPECT_THROW(ReadComponentStream(bytes, {.max_depth = 1}), FormatError);
  EXPECT_THROW(ReadComponentStream(bytes, {.max_components = 2}), FormatError);
  EXPECT_THROW(ReadComponentStream(bytes, {.max_properties = 1}), FormatError);
}

TEST(ComponentStream, WriterRefusesWhatTheFormatCannotHold) {
  const std::string long_text(256, 'x');
  struct Case {
    const char* name;
    ComponentRecord tree;
    std::string error;
  };
  // The messages quote component and class names in full, even overlong ones, so the expected
  // texts are built from the same strings as the trees.
  const Case cases[] = {
      {"empty class name of a child",
       {"TForm", "F", {}, {{"", "A", {}, {}}}},
       "component stream: empty class name of component A (a zero length would end the child "
       "list)"},
      {"class name whose length reads as flags",
       {std::string(240, 'T'), "F", {}, {}},
       "component stream: class name of component F (" + std::string(240, 'T') +
           ") is 240 bytes; its length byte would read as flags"},
      {"empty property name",
       {"TForm", "F", {{"", true}}, {}},
       "component stream: empty property name in component F (TForm) (a zero length would end "
       "the property list)"},
      {"long component name",
       {"TForm", long_text, {}, {}},
       "component stream: name of component " + long_text +
           " (TForm) is 256 bytes; at most 255 "
           "fit"},
      {"long property name",
       {"TForm", "F", {{long_text, true}}, {}},
       "component stream: property name in component F (TForm) is 256 bytes; at most 255 fit"},
      {"long string",
       {"TForm", "F", {{"Caption", long_text}}, {}},
       "component stream: string value of property Caption of component F (TForm) is 256 bytes; "
       "at most 255 fit"},
      {"long identifier",
       {"TForm", "F", {{"Color", Identifier{long_text}}}, {}},
       "component stream: identifier value of property Color of component F (TForm) is 256 "
       "bytes; at most 255 fit"},
  };
  for (const Case& c : cases) {
    try {
      WriteComponentStream(c.tree);
      ADD_FAILURE() << c.name << ": written";
    } catch (const FormatError& e) {
      EXPECT_EQ(e.what(), c.error) << c.name;
    }
  }
}

}  // namespace
