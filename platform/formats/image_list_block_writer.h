// Writing the stored form of an image list (the writers' library).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/formats/image_list_block.h"

// The header from the block's fields, then its pixels as given.
std::vector<std::uint8_t> WriteImageListBlock(const ImageListBlock& block);
