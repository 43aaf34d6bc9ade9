/*
 * Turns a component stream into a tree of records in one forward pass, or throws FormatError at
 * the first thing it cannot accept. ReadAll checks the signature and gives the root to ReadRecord,
 * which reads two names, a property list and a child list, and calls itself for each child. A zero
 * length byte ends either list. The read position and the running totals are shared by the whole
 * tree, so the parts must be read in stored order.
 */
#include "platform/formats/component_stream.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/formats/bytes.h"

namespace {

using namespace component_stream_layout;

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
    // For a child, a zero here ends the list; the root is in no list, so it must have a name.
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
    // The caller has consumed the length byte, so the record began one byte back.
    const std::size_t at = in_.Position() - 1;
    if (class_length >= kFlagsByteMin)
      in_.Fail("component record at byte " + Str(at) + " starts with flags byte " +
               Hex(class_length) + ", which is not supported");
    // Counted before the names are read: with a limit of 1024, the 1025th component fails before
    // its body is touched.
    if (++components_ > limits_.max_components)
      in_.Fail("too many components: limit " + Str(limits_.max_components) + ", another at byte " +
               Str(at));
    record.class_name = Chars(class_length, [] { return std::string("class name"); });
    // The class name must be read first, because the error text for this field quotes it.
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
      // The root is at depth 0, so with a limit of 8 a child of a component at depth 8 is refused
      // before the recursion.
      if (depth + 1 > limits_.max_depth)
        in_.Fail("too deeply nested: limit " + std::to_string(limits_.max_depth) + ", a child of " +
                 Who(record) + " at byte " + Str(child_at));
      // The child is filled in place. The reference stays valid because the recursion adds only to
      // the child's own list, never to this one.
      ReadRecord(record.children.emplace_back(), length, depth + 1);
    }
  }

  PropertyValue ReadValue(const ComponentRecord& record, const std::string& property) {
    auto where = [&](std::string_view field) {
      // The field is copied because it is gone once the outer lambda returns; the record and
      // property name outlive the read.
      return [&record, &property, field] {
        return std::string(field) + " of property " + property + " of " + Who(record);
      };
    };
    const std::size_t at = in_.Position();
    const std::uint8_t tag = U8(where("value tag"));
    // The enumeration has a fixed underlying type, so any byte may be cast to it; one without a
    // case falls through to the failure below.
    switch (static_cast<ValueTag>(tag)) {
      case ValueTag::kInt8:
        // Narrowing to a signed byte first keeps the sign: FE becomes -2, not 254.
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
        // Keeps a view of the stream's bytes, so a large block costs no allocation.
        return Binary::InPlace(data);
      }
    }
    in_.Fail("unsupported value tag " + Str(tag) + " of property " + property + " of " +
             Who(record) + " at byte " + Str(at));
  }

  // Every read names its field for the error message, but the name is built only when the read
  // fails: composing it for every field would cost more than the reading itself.
  template <class What>
  std::uint8_t U8(const What& what) {
    // The test matches the one ByteReader makes, so the empty name is passed only when the read
    // will succeed.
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
    // The length is one byte, so a string has at most 255 bytes; zero gives an empty string.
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
    // The check above has passed, so Take cannot fail and its empty name is never shown.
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

}  // namespace

ComponentRecord ReadComponentStream(std::span<const std::uint8_t> bytes,
                                    const ComponentStreamLimits& limits) {
  // The reader lives only within this expression, so it can hold the limits by reference even when
  // they are the default argument's temporary.
  return StreamReader(bytes, limits).ReadAll();
}
