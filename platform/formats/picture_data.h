// The stored form of a picture property: a counted class name (one length byte, then the
// characters), a 32-bit little-endian length, then the picture file's bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/in_place.h"

struct PictureData {
  std::string class_name;
  std::span<const std::uint8_t> bytes;  // where they lie in the data read
};

// Throws FormatError when the data is cut short or its length does not match what follows.
PictureData ReadPictureData(std::span<const std::uint8_t> data);
template <OwningTemporary R>
PictureData ReadPictureData(R&&) = delete;
