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
    record.class_name = Chars(class_length, [] { return std::string("class name"); });
    record.name =
        CountedString([&] { return "the component name in a " + record.class_name + " record"; });

    for (;;) {
      const std::size_t prop_at = in_.Position();
      const std::uint8_t length = U8([&] { return "property list of " + Who(record); });
      if (length == 0) break;
      if (++properties_ > limits_.max_properties)
        in_.Fail("too many properties: limit " + Str(limits_.max_properties) +
                 ", another at byte " + Str(prop_at) + " in " + Who(record));
      Property p;
      p.name = Chars(length, [&] { return "property name in " + Who(record); });
      p.value = ReadValue(record, p.name);
      record.properties.push_back(std::move(p));
    }

    for (;;) {
      const std::size_t child_at = in_.Position();
      const std::uint8_t length = U8([&] { return "child list of " + Who(record); });
      if (length == 0) break;
      if (depth + 1 > limits_.max_depth)
        in_.Fail("too deeply nested: limit " + std::to_string(limits_.max_depth) + ", a child of " +
                 Who(record) + " at byte " + Str(child_at));
      ReadRecord(record.children.emplace_back(), length, depth + 1);
    }
  }

  PropertyValue ReadValue(const ComponentRecord& record, const std::string& property) {
    auto where = [&](std::string_view field) {
      return [&record, &property, field] {
        return std::string(field) + " of property " + property + " of " + Who(record);
      };
    };
    const std::size_t at = in_.Position();
    const std::uint8_t tag = U8(where("value tag"));
    switch (static_cast<ValueTag>(tag)) {
      case ValueTag::kInt8:
        return std::int32_t{static_cast<std::int8_t>(U8(where("8-bit value")))};
      case ValueTag::kInt16:
        return std::int32_t{static_cast<std::int16_t>(U16(where("16-bit value")))};
      case ValueTag::kInt32:
        return static_cast<std::int32_t>(U32(where("32-bit value")));
      case ValueTag::kString:
        return CountedString(where("string value"));
      case ValueTag::kIdentifier:
        return Identifier{CountedString(where("identifier value"))};
      case ValueTag::kFalse:
        return false;
      case ValueTag::kTrue:
        return true;
      case ValueTag::kBinary: {
        const std::uint32_t length = U32(where("binary length"));
        auto data = Counted(length, where("binary value"));
        return Binary(data.begin(), data.end());
      }
    }
    in_.Fail("unsupported value tag " + Str(tag) + " of property " + property + " of " +
             Who(record) + " at byte " + Str(at));
  }

  // Every read names its field for the error message, but the name is built only when the read
  // fails: composing it for every field would cost more than the reading itself.
  template <class What>
  std::uint8_t U8(const What& what) {
    return in_.U8(in_.Remaining() < 1 ? what() : std::string());
  }
  template <class What>
  std::uint16_t U16(const What& what) {
    return in_.U16LE(in_.Remaining() < 2 ? what() : std::string());
  }
  template <class What>
  std::uint32_t U32(const What& what) {
    return in_.U32LE(in_.Remaining() < 4 ? what() : std::string());
  }
  template <class What>
  std::string CountedString(const What& what) {
    const std::uint8_t length = U8([&] { return "length of " + what(); });
    return Chars(length, what);
  }
  template <class What>
  std::string Chars(std::size_t length, const What& what) {
    auto s = Counted(length, what);
    return std::string(s.begin(), s.end());
  }
  // A count read from the stream is checked against what is left before anything is taken.
  template <class What>
  std::span<const std::uint8_t> Counted(std::size_t length, const What& what) {
    if (length > in_.Remaining())
      in_.Fail(what() + " at byte " + Str(in_.Position()) + " needs " + Str(length) + " bytes, " +
               Str(in_.Remaining()) + " left");
    return in_.Take(length, "");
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
