// What the remote pictures' code reads pixels and hashes them with.
#pragma once

#include <cstdint>
#include <cstring>

namespace remote_pictures {

// The four bytes of a pixel as one word, wherever they lie.
inline std::uint32_t PixelAt(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// A 64-bit mix (splitmix64's finaliser): every bit of the input moves every bit of the output.
inline std::uint64_t Mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace remote_pictures
