// Pictures drawn at 1x, shown on a screen of another density: the resampling of a picture onto
// the device pixels it covers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/bitmap.h"
#include "platform/geometry.h"
#include "platform/scale/screen_scale.h"

struct ScaledPicture {
  Bitmap32 pixels;
  Point at;  // device position of the top-left pixel
};

// How many logical pixels beyond a device pixel's own the filter reads at `scale`: 0 at a whole
// scale, 3, or 3 / s rounded up when shrinking. A change of the 1x face changes the device
// pixels this far around it.
int FilterReach(ScreenScale scale);

// The device pixels `device` of the window at `scale`, read from the whole 1x `face`, its
// top-left at the window's origin; pixels beyond it count as the window's opaque black ground.
// A whole scale repeats each pixel; any other scale filters with Lanczos-3 (widened by 1/s when
// shrinking) in the phase of the window's grid, so that any part resampled alone gives exactly
// what the whole window resampled at once gives there. Throws PlatformError for an output of
// more than `max_pixels` pixels.
ScaledPicture ResampleDevice(PictureView face, const Rect& device, ScreenScale scale,
                             std::size_t max_pixels);
