// Writing ICO files (the writers' library).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/formats/ico.h"

// Each image is stored as PNG when `png` is set, else as a 32-bit bitmap with a 40-byte header,
// double height, bottom-up rows and a 1-bit mask padded to 4 bytes. Directory order = input order.
std::vector<std::uint8_t> EncodeIco(std::span<const IcoImage> images);
