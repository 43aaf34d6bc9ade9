// Writing the stored form of a picture property (the writers' library).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/formats/picture_data.h"

std::vector<std::uint8_t> WritePictureData(std::string_view class_name,
                                           std::span<const std::uint8_t> bytes);
