// The program-wide list of named resources: name, type and bytes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct TLResource {
  std::string Name;
  std::string ValueType;  // upper case
  std::vector<std::uint8_t> Value;
};

class TLResourceList {
 public:
  // The pieces are joined end to end, in order.
  void Add(std::string_view Name, std::string_view ValueType,
           std::initializer_list<std::span<const std::uint8_t>> Values);
  const TLResource* Find(std::string_view Name) const;

 private:
  std::vector<TLResource> entries_;
};

// Made on first use, so it exists before any module's static initialisation adds to it.
TLResourceList& LazarusResources();
