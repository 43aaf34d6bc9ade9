// Builds _XSETTINGS_SETTINGS properties byte by byte in either byte order, for the unit test
// and the fuzz seed generator; the program itself only reads them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

class XSettingsBlob {
 public:
  explicit XSettingsBlob(bool msb_first) : msb_first_(msb_first) {}

  XSettingsBlob& Integer(std::string_view name, std::int32_t value) {
    Header(0, name);
    Card(static_cast<std::uint32_t>(value), 4);
    return Count();
  }
  XSettingsBlob& String(std::string_view name, std::string_view value) {
    Header(1, name);
    Card(static_cast<std::uint32_t>(value.size()), 4);
    Text(value);
    return Count();
  }
  XSettingsBlob& Colour(std::string_view name) {
    Header(2, name);
    for (std::uint32_t channel : {0x1111u, 0x2222u, 0x3333u, 0xFFFFu}) Card(channel, 2);
    return Count();
  }
  // The property: byte order, three unused bytes, serial, count, then the settings.
  std::vector<std::uint8_t> Bytes() const { return Bytes(count_); }
  // The same with another count written in the header, for counts that lie.
  std::vector<std::uint8_t> Bytes(std::uint32_t count) const {
    XSettingsBlob head(msb_first_);
    head.body_ = {static_cast<std::uint8_t>(msb_first_ ? 1 : 0), 0, 0, 0};
    head.Card(7, 4);  // the serial
    head.Card(count, 4);
    head.body_.insert(head.body_.end(), body_.begin(), body_.end());
    return head.body_;
  }

 private:
  void Header(std::uint8_t type, std::string_view name) {
    body_.push_back(type);
    body_.push_back(0);
    Card(static_cast<std::uint32_t>(name.size()), 2);
    Text(name);
    Card(3, 4);  // the last change's serial
  }
  void Text(std::string_view text) {
    for (char c : text) body_.push_back(static_cast<std::uint8_t>(c));
    while (body_.size() % 4 != 0) body_.push_back(0);
  }
  void Card(std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      const int shift = 8 * (msb_first_ ? bytes - 1 - i : i);
      body_.push_back(static_cast<std::uint8_t>(v >> shift));
    }
  }
  XSettingsBlob& Count() {
    ++count_;
    return *this;
  }

  bool msb_first_;
  std::uint32_t count_ = 0;
  std::vector<std::uint8_t> body_;
};
