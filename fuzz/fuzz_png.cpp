// Malformed PNG files must raise FormatError; anything else that goes wrong crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/errors.h"
#include "platform/formats/png.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const PngLimits limits;
  Bitmap32 image;
  try {
    image = DecodePng({data, size}, limits);
  } catch (const FormatError&) {
    return 0;
  }
  if (image.Width() <= 0 || image.Height() <= 0 ||
      static_cast<std::uint32_t>(image.Width()) > limits.max_width ||
      static_cast<std::uint32_t>(image.Height()) > limits.max_height ||
      image.Bytes().size() != image.RowBytes() * static_cast<std::size_t>(image.Height()))
    std::abort();
  // A decoded picture survives the writer and the reader unchanged.
  if (!(DecodePng(EncodePng(image, /*with_alpha=*/true), limits) == image)) std::abort();
  return 0;
}
