// Malformed icon files must raise FormatError; anything else that goes wrong crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/best_fit.h"
#include "platform/errors.h"
#include "platform/formats/ico.h"

// Decodes the input as an icon under the default limits, then checks each image's size and byte
// count, and that the index BestFit picks lies within the list.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const IcoLimits limits;
  std::vector<IcoImage> images;
  try {
    images = DecodeIco({data, size}, limits);
  } catch (const FormatError&) {
    return 0;
  }
  if (images.size() > limits.max_images) std::abort();
  std::vector<Bitmap32> pictures;
  for (const IcoImage& icon : images) {
    const Bitmap32& image = icon.image;
    pictures.push_back(image);
    // Zero or negative sides are ruled out first, so the casts to unsigned below see positive
    // values only.
    if (image.Width() <= 0 || image.Height() <= 0 ||
        static_cast<std::uint32_t>(image.Width()) > limits.max_size ||
        static_cast<std::uint32_t>(image.Height()) > limits.max_size ||
        image.Bytes().size() != image.RowBytes() * static_cast<std::size_t>(image.Height()))
      std::abort();
  }
  // An empty list is skipped because any index would be >= 0 and abort.
  if (!pictures.empty() && BestFit(pictures, 32) >= pictures.size()) std::abort();
  return 0;
}
