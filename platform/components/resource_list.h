// The program-wide list of named resources: name, type and bytes.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct TLResource {
  std::string Name;
  std::string ValueType;  // upper case
  std::span<const std::uint8_t> Value;
  std::vector<std::uint8_t> joined;  // holds Value when it was given in several pieces
};

class TLResourceList {
 public:
  // The pieces are joined end to end, in order. They are the program's built-in data and live
  // as long as it does, so a single piece is kept where it is rather than copied.
  void Add(std::string_view Name, std::string_view ValueType,
           std::initializer_list<std::span<const std::uint8_t>> Values);
  const TLResource* Find(std::string_view Name) const;

 private:
  std::deque<TLResource> entries_;  // a deque, so that entries found stay where they are
};

// Made on first use, so it exists before any module's static initialisation adds to it.
TLResourceList& LazarusResources();
