// The binary component stream that describes a window: "TPF0", then one component record.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/in_place.h"

struct Identifier {
  std::string name;  // an enumeration value, colour name or handler name
  bool operator==(const Identifier&) const = default;
};
// The bytes of a binary property. The reader leaves them where they lie in the stream, which
// must then outlive the record (the program's built-in data does); records made in code own
// theirs.
class Binary {
 public:
  Binary() = default;
  Binary(std::initializer_list<std::uint8_t> bytes) : Binary(std::vector<std::uint8_t>(bytes)) {}
  explicit Binary(std::vector<std::uint8_t> bytes)
      : owned_(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))),
        bytes_(*owned_) {}
  static Binary InPlace(std::span<const std::uint8_t> bytes) {
    Binary b;
    b.bytes_ = bytes;
    return b;
  }
  template <OwningTemporary R>
  static Binary InPlace(R&&) = delete;

  operator std::span<const std::uint8_t>() const { return bytes_; }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  auto begin() const { return bytes_.begin(); }
  auto end() const { return bytes_.end(); }
  bool operator==(const Binary& o) const {
    return bytes_.size() == o.bytes_.size() && std::equal(begin(), end(), o.begin());
  }

 private:
  std::shared_ptr<const std::vector<std::uint8_t>> owned_;
  std::span<const std::uint8_t> bytes_;
};
using PropertyValue = std::variant<std::int32_t, std::string, Identifier, bool, Binary>;

struct Property {
  std::string name;  // may be a dotted path such as "Picture.Data"
  PropertyValue value;
  bool operator==(const Property&) const = default;
};

struct ComponentRecord {
  std::string class_name;
  std::string name;
  std::vector<Property> properties;
  std::vector<ComponentRecord> children;
  bool operator==(const ComponentRecord&) const = default;
};

struct ComponentStreamLimits {
  // Levels of children below the root (the root's own children are at depth 1). The reader
  // recurses once per level, so this also bounds its stack.
  int max_depth = 8;
  std::size_t max_components = 1024;  // in the whole tree, the root included
  std::size_t max_properties = 4096;  // in the whole tree
};

// Value tags of a property record.
enum class ValueTag : std::uint8_t {
  kInt8 = 2,
  kInt16 = 3,
  kInt32 = 4,
  kString = 6,
  kIdentifier = 7,
  kFalse = 8,
  kTrue = 9,
  kBinary = 10,
};

// A class-name length byte at or above this would be read as a flags byte by other writers of
// the format; such records are refused rather than guessed at, and the writer never makes one.
inline constexpr std::uint8_t kFlagsByteMin = 0xF0;

// What the reader and the writer share.
namespace component_stream_layout {
inline constexpr std::string_view kFormat = "component stream";
inline constexpr std::string_view kSignature = "TPF0";
// How errors name a component.
inline std::string Who(const ComponentRecord& record) {
  if (record.name.empty()) return "unnamed component (" + record.class_name + ")";
  return "component " + record.name + " (" + record.class_name + ")";
}
}  // namespace component_stream_layout

// Tags: 2, 3, 4 signed 8-, 16-, 32-bit integers; 6 string; 7 identifier; 8 false; 9 true;
// 10 binary block. Throws FormatError on anything else, on truncation and on trailing bytes.
// Binary values are not copied: they point into `bytes`, which must outlive the record.
ComponentRecord ReadComponentStream(std::span<const std::uint8_t> bytes,
                                    const ComponentStreamLimits& limits = {});
template <OwningTemporary R>
ComponentRecord ReadComponentStream(R&&, const ComponentStreamLimits& = {}) = delete;
