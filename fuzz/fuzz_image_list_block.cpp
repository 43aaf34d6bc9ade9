// Malformed blocks must raise FormatError; anything else that goes wrong crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/errors.h"
#include "platform/formats/image_list_block.h"
#include "platform/formats/image_list_block_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ImageListBlock block;
  try {
    block = ReadImageListBlock({data, size});
  } catch (const FormatError&) {
    return 0;
  }
  // The reader takes exactly the whole block, so writing it back gives the same bytes.
  const std::vector<std::uint8_t> again = WriteImageListBlock(block);
  if (again != std::vector<std::uint8_t>(data, data + size)) std::abort();
  return 0;
}
