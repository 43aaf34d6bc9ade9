// Writing the binary component stream (the writers' library, which the program does not link).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/formats/component_stream.h"

// Integers take the smallest tag that holds them. Throws FormatError for what the format
// cannot hold: a name or string over 255 bytes, an empty class or property name (a zero
// length byte ends a list), a class name of 240 bytes or more (see kFlagsByteMin), a binary
// block over 4 GiB.
std::vector<std::uint8_t> WriteComponentStream(const ComponentRecord& root);
