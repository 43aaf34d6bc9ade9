// The data built into the program: no file is read at run time.
#pragma once

#include <cstdint>
#include <span>

namespace embedded {
std::span<const std::uint8_t> WindowDescription();  // resources/okno.frm
std::span<const std::uint8_t> Icon();               // resources/zegar.ico
std::span<const std::uint8_t> PicturePlan();        // resources/pictures.plan
}  // namespace embedded
