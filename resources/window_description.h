// The clock window's description as a component record: everything about the window except
// its two handlers.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/formats/component_stream.h"

// `strip` is the digit strip's "Li" block; `colon_png` the colon picture's PNG file.
ComponentRecord ClockWindowDescription(std::span<const std::uint8_t> strip,
                                       std::span<const std::uint8_t> colon_png);
