// Resampling for tests, benchmarks and probes: a picture where it lies in the window, and a
// logical area of a whole face, both through the program's resampler (ResampleDevice), which
// reads a face from the window's origin.
#pragma once

#include <cstddef>

#include "platform/bitmap.h"
#include "platform/geometry.h"
#include "platform/scale/resample.h"
#include "platform/scale/screen_scale.h"

// `picture` placed with its top-left at logical `at` of the window, on the device grid at
// `scale`: exactly DeviceRect's pixels, what the whole window resampled at once shows there
// when the rest of the window is black. Throws PlatformError for an output of more than
// `max_pixels` pixels or one beyond the screen's range.
ScaledPicture ResamplePicture(PictureView picture, Point at, ScreenScale scale,
                              std::size_t max_pixels);

// The device pixels that the logical `area` of the window touches, read from the whole 1x
// `face`: exactly the pixels that resampling the whole face gives there.
ScaledPicture ResampleArea(PictureView face, const Rect& area, ScreenScale scale,
                           std::size_t max_pixels);
