// Pictures drawn at 1x, shown on a screen of another density: the resampling of a picture onto
// the device pixels it covers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/bitmap.h"
#include "platform/scale/screen_scale.h"

struct ScaledPicture {
  Bitmap32 pixels;
  TPoint at;  // device position of the top-left pixel
};

// `picture` placed with its top-left at logical `at` of the window, on the device grid at
// `scale`: exactly DeviceRect's pixels. A whole scale repeats each pixel; any other scale
// filters with Lanczos-3 (widened by 1/s when shrinking) in the phase of the window's grid, so
// that pictures resampled side by side give what the whole window resampled at once gives,
// wherever their black margins are as wide as the filter's reach (3 logical pixels, 3/s when
// shrinking). Pixels outside the picture count as the window's opaque black ground. Throws
// PlatformError for an output of more than `max_pixels` pixels.
ScaledPicture ResamplePicture(PictureView picture, TPoint at, ScreenScale scale,
                              std::size_t max_pixels);

// How many logical pixels beyond a device pixel's own the filter reads at `scale`: 0 at a whole
// scale, 3, or 3 / s rounded up when shrinking. A change of the 1x face changes the device
// pixels this far around it.
int FilterReach(ScreenScale scale);

// The device pixels that the logical `area` of the window touches, read from the whole 1x
// `face` (its top-left at the window's origin; the ground beyond it): exactly the pixels that
// resampling the whole face gives there, whatever lies beside the area. For pictures without a
// black margin as wide as the filter's reach, such as cells whose drawing runs to their edge.
ScaledPicture ResampleArea(PictureView face, const TRect& area, ScreenScale scale,
                           std::size_t max_pixels);

// The device pixels `device` of the window, read from the whole 1x `face` as ResampleArea
// reads it: for a window drawn in pieces that are not whole logical rectangles.
ScaledPicture ResampleDevice(PictureView face, const TRect& device, ScreenScale scale,
                             std::size_t max_pixels);
