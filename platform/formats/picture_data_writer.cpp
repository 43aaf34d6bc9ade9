/*
 * Writes a class name and a picture file's bytes, each after its length. Both lengths are checked
 * against their fields, one byte and four, before anything is written, so neither is cut.
 */
#include <stdexcept>

#include "platform/formats/bytes.h"
#include "platform/formats/picture_data_writer.h"

std::vector<std::uint8_t> WritePictureData(std::string_view class_name,
                                           std::span<const std::uint8_t> bytes) {
  if (class_name.size() > 255) throw std::length_error("picture data: class name over 255 bytes");
  if (bytes.size() > 0xFFFFFFFFu) throw std::length_error("picture data: over 4 GiB");
  std::vector<std::uint8_t> out;
  PutU8(out, static_cast<std::uint32_t>(class_name.size()));
  PutText(out, class_name);
  PutU32LE(out, static_cast<std::uint32_t>(bytes.size()));
  PutBytes(out, bytes);
  return out;
}
