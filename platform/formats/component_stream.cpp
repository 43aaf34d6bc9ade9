#include "platform/formats/component_stream.h"

#include "platform/errors.h"

ComponentRecord ReadComponentStream(std::span<const std::uint8_t>, const ComponentStreamLimits&) {
  throw FormatError("component stream: not implemented yet");
}
std::vector<std::uint8_t> WriteComponentStream(const ComponentRecord&) {
  throw FormatError("component stream: not implemented yet");
}
