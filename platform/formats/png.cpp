#include "platform/formats/png.h"

#include "platform/errors.h"

Bitmap32 DecodePng(std::span<const std::uint8_t>, const PngLimits&) {
  throw FormatError("PNG: not implemented yet");
}
std::vector<std::uint8_t> EncodePng(const Bitmap32&, bool, std::span<const PngChunk>) {
  throw FormatError("PNG: not implemented yet");
}
std::vector<PngChunk> SrgbLikeChunks() { return {}; }
