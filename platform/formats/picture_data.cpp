/*
 * Splits stored picture data into a class name, which is copied, and the file bytes, which stay a
 * view: the caller must keep the data alive while using them.
 */
#include "platform/formats/picture_data.h"

#include "platform/formats/bytes.h"

PictureData ReadPictureData(std::span<const std::uint8_t> data) {
  ByteReader in(data, "picture data");
  const std::uint8_t name_length = in.U8("class name length");
  auto name_bytes = in.Take(name_length, "class name");
  PictureData read{std::string(name_bytes.begin(), name_bytes.end()), {}};
  const std::uint32_t length = in.U32LE("data length");
  if (length != in.Remaining())
    in.Fail("length " + std::to_string(length) + " does not match the " +
            std::to_string(in.Remaining()) + " bytes that follow");
  read.bytes = in.Take(length, "data");
  return read;
}
