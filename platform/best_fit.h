// Picking one of an icon's sizes.
#pragma once

#include <cstddef>
#include <span>

#include "platform/bitmap.h"

// Index of the picture that best fits a square of `size` pixels: the smallest one at least that
// big, or else the largest. Throws std::invalid_argument for no pictures.
std::size_t BestFit(std::span<const Bitmap32> pictures, int size);
