// Bounds-checked little-endian reading and writing for the format readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"

// Reads a byte buffer front to back; every read checks the bytes left first and
// throws FormatError naming `what` rather than reading past the end.
class ByteReader {
 public:
  // Both arguments are only viewed, so the buffer and the format name must outlive the reader.
  ByteReader(std::span<const std::uint8_t> bytes, std::string_view format)
      : bytes_(bytes), format_(format) {}

  std::size_t Position() const { return pos_; }
  std::size_t Remaining() const { return bytes_.size() - pos_; }
  bool AtEnd() const { return pos_ == bytes_.size(); }

  std::uint8_t U8(std::string_view what) {
    Need(1, what);
    return bytes_[pos_++];
  }
  std::uint16_t U16LE(std::string_view what) {
    Need(2, what);
    // The bytes widen to int before the shift, so 34 12 gives 0x34 | 0x1200 = 0x1234.
    const std::uint16_t v = static_cast<std::uint16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  std::uint32_t U32LE(std::string_view what) {
    Need(4, what);
    std::uint32_t v = 0;
    // Starts from the last byte, the most significant: 78 56 34 12 gives 0x12345678.
    for (int i = 3; i >= 0; --i) v = (v << 8) | bytes_[pos_ + static_cast<std::size_t>(i)];
    pos_ += 4;
    return v;
  }
  std::uint32_t U32BE(std::string_view what) {
    Need(4, what);
    std::uint32_t v = 0;
    // Takes the bytes in stored order: 12 34 56 78 gives 0x12345678.
    for (int i = 0; i < 4; ++i) v = (v << 8) | bytes_[pos_ + static_cast<std::size_t>(i)];
    pos_ += 4;
    return v;
  }
  // Returns a view into the reader's buffer, not a copy. Zero bytes may be taken even at the end.
  std::span<const std::uint8_t> Take(std::size_t n, std::string_view what) {
    Need(n, what);
    auto s = bytes_.subspan(pos_, n);
    pos_ += n;
    return s;
  }

  [[noreturn]] void Fail(std::string_view message) const {
    throw FormatError(std::string(format_) + ": " + std::string(message));
  }

 private:
  void Need(std::size_t n, std::string_view what) const {
    // Comparing n with what is left cannot wrap for a huge n, as pos_ + n could. It also keeps
    // pos_ from passing the end, which Remaining() relies on.
    if (n > Remaining())
      Fail("truncated " + std::string(what) + " at byte " + std::to_string(pos_));
  }

  std::span<const std::uint8_t> bytes_;
  std::string_view format_;
  std::size_t pos_ = 0;
};

// Keeps the low eight bits and drops the rest without an error, so a caller checks the range first
// where it matters.
inline void PutU8(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
}
inline void PutU16LE(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 2; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void PutU32LE(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // A negative number passed as unsigned keeps its two's complement form: -2 is 0xFFFFFFFE and
  // goes out as FE FF FF FF.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void PutU32BE(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // Highest byte first: 0x02100000 goes out as 02 10 00 00.
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void PutBytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}
inline void PutText(std::vector<std::uint8_t>& out, std::string_view text) {
  // Byte by byte: g++ 12 at -O3 warns falsely about a range insert of a short literal.
  for (char c : text) out.push_back(static_cast<std::uint8_t>(c));
}
