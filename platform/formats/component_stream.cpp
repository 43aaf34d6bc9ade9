#include "platform/formats/component_stream.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/formats/bytes.h"

namespace {

constexpr std::string_view kFormat = "component stream";
constexpr std::string_view kSignature = "TPF0";

std::string Who(const ComponentRecord& record) {
  if (record.name.empty()) return "unnamed component (" + record.class_name + ")";
  return "component " + record.name + " (" + record.class_name + ")";
}

class StreamReader {
 public:
  StreamReader(std::span<const std::uint8_t> bytes, const ComponentStreamLimits& limits)
      : in_(bytes, kFormat), limits_(limits) {}

  ComponentRecord ReadAll() {
    auto sig = in_.Take(kSignature.size(), "signature");
    if (!std::equal(sig.begin(), sig.end(), kSignature.begin()))
      in_.Fail("bad signature (expected \"TPF0\")");
    ComponentRecord root;
    const std::size_t at = in_.Position();
    const std::uint8_t length = in_.U8("class name of the root component");
    if (length == 0) in_.Fail("empty class name of the root component at byte " + Str(at));
    ReadRecord(root, length, 0);
    if (!in_.AtEnd())
      in_.Fail(Str(in_.Remaining()) + " trailing bytes after the root component at byte " +
               Str(in_.Position()));
    return root;
  }

 private:
  static std::string Str(std::size_t n) { return std::to_string(n); }

  // The class-name length byte has already been read (and is not zero).
  void ReadRecord(ComponentRecord& record, std::uint8_t class_length, int depth) {
    const std::size_t at = in_.Position() - 1;
    if (class_length >= kFlagsByteMin)
      in_.Fail("component record at byte " + Str(at) + " starts with flags byte " +
               Hex(class_length) + ", which is not supported");
    if (++components_ > limits_.max_components)
      in_.Fail("too many components: limit " + Str(limits_.max_components) + ", another at byte " +
               Str(at));
    record.class_name = Chars(class_length, "class name");
    record.name = CountedString("the component name in a " + record.class_name + " record");

    for (;;) {
      const std::size_t prop_at = in_.Position();
      const std::uint8_t length = in_.U8("property list of " + Who(record));
      if (length == 0) break;
      if (++properties_ > limits_.max_properties)
        in_.Fail("too many properties: limit " + Str(limits_.max_properties) +
                 ", another at byte " + Str(prop_at) + " in " + Who(record));
      Property p;
      p.name = Chars(length, "property name in " + Who(record));
      p.value = ReadValue(record, p.name);
      record.properties.push_back(std::move(p));
    }

    for (;;) {
      const std::size_t child_at = in_.Position();
      const std::uint8_t length = in_.U8("child list of " + Who(record));
      if (length == 0) break;
      if (depth + 1 > limits_.max_depth)
        in_.Fail("too deeply nested: limit " + std::to_string(limits_.max_depth) + ", a child of " +
                 Who(record) + " at byte " + Str(child_at));
      ReadRecord(record.children.emplace_back(), length, depth + 1);
    }
  }

  PropertyValue ReadValue(const ComponentRecord& record, const std::string& property) {
    const std::string where = "property " + property + " of " + Who(record);
    const std::size_t at = in_.Position();
    const std::uint8_t tag = in_.U8("value tag of " + where);
    switch (static_cast<ValueTag>(tag)) {
      case ValueTag::kInt8:
        return std::int32_t{static_cast<std::int8_t>(in_.U8("8-bit value of " + where))};
      case ValueTag::kInt16:
        return std::int32_t{static_cast<std::int16_t>(in_.U16LE("16-bit value of " + where))};
      case ValueTag::kInt32:
        return static_cast<std::int32_t>(in_.U32LE("32-bit value of " + where));
      case ValueTag::kString:
        return CountedString("string value of " + where);
      case ValueTag::kIdentifier:
        return Identifier{CountedString("identifier value of " + where)};
      case ValueTag::kFalse:
        return false;
      case ValueTag::kTrue:
        return true;
      case ValueTag::kBinary: {
        const std::uint32_t length = in_.U32LE("binary length of " + where);
        auto data = Counted(length, "binary value of " + where);
        return Binary(data.begin(), data.end());
      }
    }
    in_.Fail("unsupported value tag " + Str(tag) + " of " + where + " at byte " + Str(at));
  }

  std::string CountedString(const std::string& what) {
    const std::uint8_t length = in_.U8("length of " + what);
    return Chars(length, what);
  }
  std::string Chars(std::size_t length, const std::string& what) {
    auto s = Counted(length, what);
    return std::string(s.begin(), s.end());
  }
  // A count read from the stream is checked against what is left before anything is taken.
  std::span<const std::uint8_t> Counted(std::size_t length, const std::string& what) {
    if (length > in_.Remaining())
      in_.Fail(what + " at byte " + Str(in_.Position()) + " needs " + Str(length) + " bytes, " +
               Str(in_.Remaining()) + " left");
    return in_.Take(length, what);
  }
  static std::string Hex(std::uint8_t b) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    return std::string("0x") + kDigits[b >> 4] + kDigits[b & 15];
  }

  ByteReader in_;
  const ComponentStreamLimits& limits_;
  std::size_t components_ = 0;
  std::size_t properties_ = 0;
};

class StreamWriter {
 public:
  explicit StreamWriter(std::vector<std::uint8_t>& out) : out_(out) {}

  void Record(const ComponentRecord& record) {
    if (record.class_name.empty())
      Fail("empty class name of component " + record.name +
           " (a zero length would end the child list)");
    if (record.class_name.size() >= kFlagsByteMin)
      Fail("class name of " + Who(record) + " is " + std::to_string(record.class_name.size()) +
           " bytes; its length byte would read as flags");
    Counted(record.class_name, "class name of " + Who(record));
    Counted(record.name, "name of " + Who(record));
    for (const Property& p : record.properties) {
      if (p.name.empty())
        Fail("empty property name in " + Who(record) +
             " (a zero length would end the property list)");
      Counted(p.name, "property name in " + Who(record));
      Value(p.value, "property " + p.name + " of " + Who(record));
    }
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
      Tag(*b ? ValueTag::kTrue : ValueTag::kFalse);
    } else {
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

ComponentRecord ReadComponentStream(std::span<const std::uint8_t> bytes,
                                    const ComponentStreamLimits& limits) {
  return StreamReader(bytes, limits).ReadAll();
}

std::vector<std::uint8_t> WriteComponentStream(const ComponentRecord& root) {
  std::vector<std::uint8_t> out;
  PutText(out, kSignature);
  StreamWriter(out).Record(root);
  return out;
}
