#include "platform/formats/ico.h"

#include "platform/errors.h"

std::vector<IcoImage> DecodeIco(std::span<const std::uint8_t>, const IcoLimits&) {
  throw FormatError("ICO: not implemented yet");
}
std::size_t BestIcoFit(std::span<const IcoImage>, int) { return 0; }
std::vector<std::uint8_t> EncodeIco(std::span<const IcoImage>) {
  throw FormatError("ICO: not implemented yet");
}
