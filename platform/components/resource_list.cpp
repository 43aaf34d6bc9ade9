/*
 * Registers named byte blocks and finds them again by a linear search.
 */
#include "platform/components/resource_list.h"

#include <cctype>

void TLResourceList::Add(std::string_view Name, std::string_view ValueType,
                         std::initializer_list<std::span<const std::uint8_t>> Values) {
  TLResource entry{std::string(Name), std::string(ValueType), {}, {}};
  for (char& c : entry.ValueType)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  TLResource& added = entries_.emplace_back(std::move(entry));
  if (Values.size() == 1) {
    added.Value = *Values.begin();
    return;
  }
  for (auto piece : Values) added.joined.insert(added.joined.end(), piece.begin(), piece.end());
  // Taken only once joined has stopped growing, since growth can move its bytes and leave the view
  // dangling.
  added.Value = added.joined;
}

const TLResource* TLResourceList::Find(std::string_view Name) const {
  // Names match with case; of two equal names the one added first is found.
  for (const TLResource& entry : entries_)
    if (entry.Name == Name) return &entry;
  return nullptr;
}

TLResourceList& LazarusResources() {
  static TLResourceList list;
  return list;
}
