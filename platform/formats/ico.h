// ICO files: a directory of PNG or 32-bit bitmap images (with a 1-bit mask).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/bitmap.h"

struct IcoLimits {
  std::uint32_t max_images = 64;
  std::uint32_t max_size = 256;  // width and height
};

struct IcoImage {
  Bitmap32 image;    // BGRA with alpha
  bool png = false;  // how it was stored
};

std::vector<IcoImage> DecodeIco(std::span<const std::uint8_t> bytes, const IcoLimits& limits = {});

// Index of the image that best fits a square of `size` pixels: the smallest one at least that
// big, or else the largest.
std::size_t BestIcoFit(std::span<const IcoImage> images, int size);

// Each image is stored as PNG when `png` is set, else as a 32-bit bitmap with a 40-byte header,
// double height, bottom-up rows and a 1-bit mask padded to 4 bytes. Directory order = input order.
std::vector<std::uint8_t> EncodeIco(std::span<const IcoImage> images);
