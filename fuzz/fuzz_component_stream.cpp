// Malformed streams, and malformed picture data inside them, must raise FormatError; anything
// else that goes wrong crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/errors.h"
#include "platform/formats/component_stream.h"
#include "platform/formats/component_stream_writer.h"
#include "platform/formats/picture_data.h"

namespace {

// Every binary value is tried as picture data: what it reads must lie inside the value.
void ReadPictures(const ComponentRecord& record) {
  for (const Property& p : record.properties)
    if (const auto* value = std::get_if<Binary>(&p.value)) {
      try {
        const PictureData picture = ReadPictureData(*value);
        if (picture.bytes.data() < value->data() ||
            picture.bytes.data() + picture.bytes.size() > value->data() + value->size())
          std::abort();
      } catch (const FormatError&) {
      }
    }
  for (const ComponentRecord& child : record.children) ReadPictures(child);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ComponentRecord root;
  try {
    root = ReadComponentStream({data, size});
  } catch (const FormatError&) {
    return 0;
  }
  ReadPictures(root);
  // Whatever the reader accepts the writer can store, and reading that gives the same tree
  // (the bytes may differ: other writers need not pick the smallest integer tag).
  const std::vector<std::uint8_t> again = WriteComponentStream(root);
  if (again.size() > size || !(ReadComponentStream(again) == root)) std::abort();
  return 0;
}
