/*
 * Writes a record tree in the layout ReadComponentStream takes back: a component's names, its
 * properties, a zero byte, its children in the same form, and another zero byte. Each check comes
 * before the bytes it covers, and a failure throws out of WriteComponentStream, so a partly filled
 * buffer is not returned. The reader's limits on depth and counts are not applied here.
 */
#include "platform/formats/component_stream_writer.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/formats/bytes.h"

namespace {

using namespace component_stream_layout;

class StreamWriter {
 public:
  explicit StreamWriter(std::vector<std::uint8_t>& out) : out_(out) {}

  void Record(const ComponentRecord& record) {
    if (record.class_name.empty())
      Fail("empty class name of component " + record.name +
           " (a zero length would end the child list)");
    // The longest class name that passes is 239 bytes, length byte EF.
    if (record.class_name.size() >= kFlagsByteMin)
      Fail("class name of " + Who(record) + " is " + std::to_string(record.class_name.size()) +
           " bytes; its length byte would read as flags");
    Counted(record.class_name, "class name of " + Who(record));
    // A component name may be empty, unlike the other two kinds of name, because its length byte
    // ends no list.
    Counted(record.name, "name of " + Who(record));
    for (const Property& p : record.properties) {
      if (p.name.empty())
        Fail("empty property name in " + Who(record) +
             " (a zero length would end the property list)");
      Counted(p.name, "property name in " + Who(record));
      Value(p.value, "property " + p.name + " of " + Who(record));
    }
    // Both zeros are needed even for empty lists: a component without properties or children ends
    // in 00 00.
    PutU8(out_, 0);
    for (const ComponentRecord& child : record.children) Record(child);
    PutU8(out_, 0);
  }

 private:
  [[noreturn]] static void Fail(const std::string& message) {
    throw FormatError(std::string(kFormat) + ": " + message);
  }

  void Tag(ValueTag tag) { PutU8(out_, static_cast<std::uint8_t>(tag)); }

  void Counted(std::string_view text, const std::string& what) {
    if (text.size() > std::numeric_limits<std::uint8_t>::max())
      Fail(what + " is " + std::to_string(text.size()) + " bytes; at most 255 fit");
    PutU8(out_, static_cast<std::uint32_t>(text.size()));
    PutText(out_, text);
  }

  void Value(const PropertyValue& value, const std::string& where) {
    if (const auto* i = std::get_if<std::int32_t>(&value)) {
      const std::int32_t v = *i;
      // The range picks the tag: 127 is written as 02 7F, while 128 no longer fits a signed byte
      // and becomes 03 80 00.
      if (v >= std::numeric_limits<std::int8_t>::min() &&
          v <= std::numeric_limits<std::int8_t>::max()) {
        Tag(ValueTag::kInt8);
        PutU8(out_, static_cast<std::uint32_t>(v));
      } else if (v >= std::numeric_limits<std::int16_t>::min() &&
                 v <= std::numeric_limits<std::int16_t>::max()) {
        Tag(ValueTag::kInt16);
        PutU16LE(out_, static_cast<std::uint32_t>(v));
      } else {
        Tag(ValueTag::kInt32);
        PutU32LE(out_, static_cast<std::uint32_t>(v));
      }
    } else if (const auto* s = std::get_if<std::string>(&value)) {
      Tag(ValueTag::kString);
      Counted(*s, "string value of " + where);
    } else if (const auto* id = std::get_if<Identifier>(&value)) {
      Tag(ValueTag::kIdentifier);
      Counted(id->name, "identifier value of " + where);
    } else if (const auto* b = std::get_if<bool>(&value)) {
      // The tag alone carries the value; no bytes follow it.
      Tag(*b ? ValueTag::kTrue : ValueTag::kFalse);
    } else {
      // Relies on Binary being the only alternative left. Another type added to PropertyValue
      // needs its own branch above, or std::get throws here.
      const Binary& data = std::get<Binary>(value);
      if (data.size() > std::numeric_limits<std::uint32_t>::max())
        Fail("binary value of " + where + " is over 4 GiB");
      Tag(ValueTag::kBinary);
      PutU32LE(out_, static_cast<std::uint32_t>(data.size()));
      PutBytes(out_, data);
    }
  }

  std::vector<std::uint8_t>& out_;
};

}  // namespace

std::vector<std::uint8_t> WriteComponentStream(const ComponentRecord& root) {
  std::vector<std::uint8_t> out;
  // Written here and not in Record, which also runs for every child.
  PutText(out, kSignature);
  StreamWriter(out).Record(root);
  return out;
}
