// The sizes on the wire of the core requests pictures are built with, which the split and the
// plans weigh their choices by.
#pragma once

#include <cstddef>

namespace remote_pictures {

inline constexpr std::size_t kPutImageHeader = 24;  // PutImage, before its pixels
inline constexpr std::size_t kCopyBytes = 28;       // CopyArea
inline constexpr std::size_t kFillBytes = 20;       // PolyFillRectangle of one rectangle

}  // namespace remote_pictures
