// Writing an image list's stored form (the writers' library, which the program does not link).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/components/image_list.h"

// The stored "Li" block of the list's size and pictures.
std::vector<std::uint8_t> WriteImageList(const TImageList& list);
