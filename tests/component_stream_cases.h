// Hand-assembled component streams: a good one with its record tree, and malformed ones with
// the error each must raise. Shared by the unit test and the fuzz seed generator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/formats/component_stream.h"

namespace stream_cases {

// Builds a stream byte by byte, so the fixtures do not depend on the writer under test.
class StreamBytes {
 public:
  // Appends the characters with no count before them, as the signature needs, and as the malformed
  // cases need when the count is to disagree with the text.
  StreamBytes& Raw(std::string_view text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    return *this;
  }
  // The count is a single byte, so a text must stay within 255 characters; a longer one would keep
  // only the low 8 bits of its length. An empty text becomes one zero byte, the same byte that
  // ends a property or child list.
  StreamBytes& Str(std::string_view text) {  // a counted string
    U8(static_cast<std::uint32_t>(text.size()));
    return Raw(text);
  }
  // Keeps the low 8 bits, so a negative number cast to unsigned gives its two's complement byte:
  // -100 becomes 0x9C.
  StreamBytes& U8(std::uint32_t v) { return Le(v, 1); }
  StreamBytes& U16(std::uint32_t v) { return Le(v, 2); }
  // The cast value of -100000 is 0xFFFE7960 and goes out as 60 79 FE FF.
  StreamBytes& U32(std::uint32_t v) { return Le(v, 4); }
  StreamBytes& Then(const StreamBytes& more) {
    bytes.insert(bytes.end(), more.bytes.begin(), more.bytes.end());
    return *this;
  }
  // Public so that a chain can end in .bytes. The chained calls return a reference to the
  // temporary builder, so the vector is copied out before that builder is destroyed.
  std::vector<std::uint8_t> bytes;

 private:
  // Writes the n low bytes of v, lowest first, whatever the byte order of the machine: U16(170)
  // gives AA 00.
  StreamBytes& Le(std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
};

// One line per record, indented by nesting.
inline std::vector<std::uint8_t> GoodStream() {
  // clang-format off
  return StreamBytes()
      .Raw("TPF0")
      .Str("TOkno").Str("Okno")
      .Str("Left").U8(3).U16(170)
      .Str("Top").U8(2).U8(0)
      .Str("Tag").U8(4).U32(static_cast<std::uint32_t>(-100000))
      .Str("HorzScrollBar.Visible").U8(8)
      .Str("AutoSize").U8(9)
      .Str("BorderStyle").U8(7).Str("bsDialog")
      .Str("Caption").U8(6).Str("Zegar cyfrowy")
      .Str("Hint").U8(6).Str("")
      .Str("Picture.Data").U8(10).U32(3).U8(0x01).U8(0x00).U8(0xFF)
      .U8(0)
        .Str("TPanel").Str("Panel1")
        .U8(0)
          .Str("TImage").Str("")
          .Str("Width").U8(2).U8(static_cast<std::uint32_t>(-100))
          .U8(0)
          .U8(0)
        .U8(0)
        .Str("TTimer").Str("Timer1")
        .Str("OnTimer").U8(7).Str("Timer1Timer")
        .U8(0)
        .U8(0)
      .U8(0)
      .bytes;
  // clang-format on
}

// The tree that GoodStream must read back as, with properties and children in the same order; a
// change to one needs the same change in the other. The 8-bit, 16-bit and 32-bit numbers of the
// stream all stand here as std::int32_t, and tags 8 and 9, which carry no value bytes, as false
// and true.
inline ComponentRecord GoodTree() {
  // Covers two edge cases at once: a component with an empty name, and an 8-bit value of 0x9C that
  // must come out as -100, not 156.
  ComponentRecord image{"TImage", "", {{"Width", std::int32_t{-100}}}, {}};
  // Holds the image as its child, so the tree is three levels deep; it is built from the innermost
  // record outwards because each record contains its children.
  ComponentRecord panel{"TPanel", "Panel1", {}, {image}};
  ComponentRecord timer{"TTimer", "Timer1", {{"OnTimer", Identifier{"Timer1Timer"}}}, {}};
  return ComponentRecord{"TOkno",
                         "Okno",
                         {{"Left", std::int32_t{170}},
                          {"Top", std::int32_t{0}},
                          {"Tag", std::int32_t{-100000}},
                          {"HorzScrollBar.Visible", false},
                          {"AutoSize", true},
                          {"BorderStyle", Identifier{"bsDialog"}},
                          {"Caption", std::string("Zegar cyfrowy")},
                          {"Hint", std::string()},
                          {"Picture.Data", Binary{0x01, 0x00, 0xFF}}},
                         {panel, timer}};
}

// One faulty stream, the limits to read it under and the message expected. Most messages carry a
// byte offset counted from 0 at the signature, so adding or removing a byte in a fixture means
// working out its offset again.
struct MalformedStream {
  const char* name;  // also the seed file name
  std::vector<std::uint8_t> bytes;
  // Matters for the cases whose bytes are refused for their size or depth; the others use the
  // defaults.
  ComponentStreamLimits limits;
  const char* error;
};

// "TPF0", then a TForm named F: its property list starts at byte 12.
inline StreamBytes Root() {
  // The signature takes bytes 0 to 3, the count and text of TForm bytes 4 to 9, and those of F
  // bytes 10 and 11. The lists are left open so that each case can add properties, end the lists
  // or stop short.
  return StreamBytes().Raw("TPF0").Str("TForm").Str("F");
}

// The cases follow the order of the format: signature, root names, properties and their values,
// child lists, bytes after the root, and last the limits. Cases that break off do so at the spot
// under test, so the fault named in the message is the first one a reader meets.
inline std::vector<MalformedStream> MalformedStreams() {
  // Shared by the cases that test no limit. The last three set one field each and leave the others
  // at their defaults.
  const ComponentStreamLimits defaults;
  // Root, a child A (TA) at byte 13, whose child list starts at byte 19.
  const StreamBytes nested = Root().U8(0).Str("TA").Str("A").U8(0);
  // Offsets can be checked by hand. After Root, Str("Left") fills bytes 12 to 16, so its tag is at
  // 17 and its value at 18. A text or binary that runs past the end is reported at its first byte
  // after the count: Bitmap has its tag at 19, its length at 20 to 23 and its data at 24. That
  // length, 0xFFFFFFFF, must be read as unsigned and compared with the 3 bytes left. The component
  // limit counts the root: with a limit of 2, F and A pass and the record at byte 20 is refused.
  return {
      {"empty", {}, defaults, "component stream: truncated signature at byte 0"},
      {"wrong_signature", StreamBytes().Raw("TPF1").Str("TForm").Str("F").U8(0).U8(0).bytes,
       defaults, "component stream: bad signature (expected \"TPF0\")"},
      {"signature_only", StreamBytes().Raw("TPF0").bytes, defaults,
       "component stream: truncated class name of the root component at byte 4"},
      {"empty_root_class_name", StreamBytes().Raw("TPF0").U8(0).U8(0).U8(0).U8(0).bytes, defaults,
       "component stream: empty class name of the root component at byte 4"},
      {"flags_byte_on_root", StreamBytes().Raw("TPF0").U8(0xF1).U8(0).Str("TForm").bytes, defaults,
       "component stream: component record at byte 4 starts with flags byte 0xF1, which is not "
       "supported"},
      {"class_name_past_end", StreamBytes().Raw("TPF0").U8(9).Raw("TFo").bytes, defaults,
       "component stream: class name at byte 5 needs 9 bytes, 3 left"},
      {"component_name_missing", StreamBytes().Raw("TPF0").Str("TForm").bytes, defaults,
       "component stream: truncated length of the component name in a TForm record at byte 10"},
      {"component_name_past_end", StreamBytes().Raw("TPF0").Str("TForm").U8(5).Raw("F").bytes,
       defaults,
       "component stream: the component name in a TForm record at byte 11 needs 5 bytes, 1 left"},
      {"property_list_not_ended", Root().Str("Left").U8(2).U8(5).bytes, defaults,
       "component stream: truncated property list of component F (TForm) at byte 19"},
      {"property_name_past_end", Root().U8(8).Raw("Le").bytes, defaults,
       "component stream: property name in component F (TForm) at byte 13 needs 8 bytes, 2 left"},
      {"tag_missing", Root().Str("Left").bytes, defaults,
       "component stream: truncated value tag of property Left of component F (TForm) at byte "
       "17"},
      {"tag_0", Root().Str("Left").U8(0).U8(0).U8(0).bytes, defaults,
       "component stream: unsupported value tag 0 of property Left of component F (TForm) at byte "
       "17"},
      {"tag_5", Root().Str("Left").U8(5).Raw("0123456789").U8(0).U8(0).bytes, defaults,
       "component stream: unsupported value tag 5 of property Left of component F (TForm) at byte "
       "17"},
      {"tag_255", Root().Str("Left").U8(255).bytes, defaults,
       "component stream: unsupported value tag 255 of property Left of component F (TForm) at "
       "byte 17"},
      {"int8_missing", Root().Str("Left").U8(2).bytes, defaults,
       "component stream: truncated 8-bit value of property Left of component F (TForm) at byte "
       "18"},
      {"int16_cut_short", Root().Str("Left").U8(3).U8(0xAA).bytes, defaults,
       "component stream: truncated 16-bit value of property Left of component F (TForm) at "
       "byte 18"},
      {"int32_cut_short", Root().Str("Left").U8(4).U16(1).U8(2).bytes, defaults,
       "component stream: truncated 32-bit value of property Left of component F (TForm) at "
       "byte 18"},
      {"string_past_end", Root().Str("Caption").U8(6).U8(10).Raw("ab").bytes, defaults,
       "component stream: string value of property Caption of component F (TForm) at byte 22 "
       "needs 10 bytes, 2 left"},
      {"identifier_past_end", Root().Str("Color").U8(7).U8(200).bytes, defaults,
       "component stream: identifier value of property Color of component F (TForm) at byte 20 "
       "needs 200 bytes, 0 left"},
      {"binary_length_cut_short", Root().Str("Bitmap").U8(10).U16(1).bytes, defaults,
       "component stream: truncated binary length of property Bitmap of component F (TForm) at "
       "byte 20"},
      {"binary_past_end", Root().Str("Bitmap").U8(10).U32(0xFFFFFFFF).Raw("abc").bytes, defaults,
       "component stream: binary value of property Bitmap of component F (TForm) at byte 24 "
       "needs 4294967295 bytes, 3 left"},
      {"child_list_not_ended", Root().U8(0).bytes, defaults,
       "component stream: truncated child list of component F (TForm) at byte 13"},
      {"child_class_name_past_end", Root().U8(0).U8(5).Raw("TB").bytes, defaults,
       "component stream: class name at byte 14 needs 5 bytes, 2 left"},
      {"flags_byte_on_child", Root().U8(0).U8(0xF0).Str("TB").U8(0).U8(0).U8(0).U8(0).bytes,
       defaults,
       "component stream: component record at byte 13 starts with flags byte 0xF0, which is not "
       "supported"},
      {"unnamed_child_list_not_ended", Root().U8(0).Str("TB").Str("").U8(0).bytes, defaults,
       "component stream: truncated child list of unnamed component (TB) at byte 18"},
      {"trailing_bytes", Root().U8(0).U8(0).Raw("xy").bytes, defaults,
       "component stream: 2 trailing bytes after the root component at byte 14"},
      {"second_root", Root().U8(0).U8(0).Str("TForm").Str("G").U8(0).U8(0).bytes, defaults,
       "component stream: 10 trailing bytes after the root component at byte 14"},
      {"too_deep",
       StreamBytes(nested).Str("TB").Str("B").U8(0).U8(0).U8(0).U8(0).bytes,
       {.max_depth = 1},
       "component stream: too deeply nested: limit 1, a child of component A (TA) at byte 19"},
      {"too_many_components",
       Root().U8(0).Str("TA").Str("A").U8(0).U8(0).Str("TB").Str("B").bytes,
       {.max_components = 2},
       "component stream: too many components: limit 2, another at byte 20"},
      {"too_many_properties",
       Root().Str("A").U8(8).Str("B").U8(9).bytes,
       {.max_properties = 1},
       "component stream: too many properties: limit 1, another at byte 15 in component F "
       "(TForm)"},
  };
}

}  // namespace stream_cases
