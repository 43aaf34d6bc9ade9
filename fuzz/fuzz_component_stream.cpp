// Malformed streams must raise FormatError; anything else that goes wrong crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/errors.h"
#include "platform/formats/component_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ComponentRecord root;
  try {
    root = ReadComponentStream({data, size});
  } catch (const FormatError&) {
    return 0;
  }
  // Whatever the reader accepts the writer can store, and reading that gives the same tree
  // (the bytes may differ: other writers need not pick the smallest integer tag).
  const std::vector<std::uint8_t> again = WriteComponentStream(root);
  if (again.size() > size || !(ReadComponentStream(again) == root)) std::abort();
  return 0;
}
