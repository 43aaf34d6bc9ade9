// The binary component stream that describes a window: "TPF0", then one component record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

struct Identifier {
  std::string name;  // an enumeration value, colour name or handler name
  bool operator==(const Identifier&) const = default;
};
using Binary = std::vector<std::uint8_t>;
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
  int max_depth = 8;
  std::size_t max_components = 1024;
  std::size_t max_properties = 4096;
};

// Tags: 2, 3, 4 signed 8-, 16-, 32-bit integers; 6 string; 7 identifier; 8 false; 9 true;
// 10 binary block. Throws FormatError on anything else, on truncation and on trailing bytes.
ComponentRecord ReadComponentStream(std::span<const std::uint8_t> bytes,
                                    const ComponentStreamLimits& limits = {});

// Integers take the smallest tag that holds them.
std::vector<std::uint8_t> WriteComponentStream(const ComponentRecord& root);
