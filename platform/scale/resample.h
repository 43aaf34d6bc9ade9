// Pictures drawn at 1x, shown on a screen of another density: the scale as an exact fraction,
// the device pixels a logical rectangle touches, and the resampling of a picture onto them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/bitmap.h"

// Device pixels per logical pixel, kept as a reduced fraction so that positions land exactly
// (291 x 3/2 = 436.5, not 436.49999).
class ScreenScale {
 public:
  // wp_fractional_scale_v1 sends the scale in 120ths: 120 = 1x, 180 = 1.5x.
  static constexpr int kFractionalUnit = 120;
  // A window forced smaller than its face shrinks it down to 1/8; screens go up to 4x.
  static constexpr int kMinNumerator = 1, kMinDenominator = 8;
  static constexpr int kMaxNumerator = 4, kMaxDenominator = 1;
  // The finest step kept: far below a pixel of any window, and small enough that no product
  // of a position and the fraction's terms can overflow 64 bits.
  static constexpr int kMaxTerm = 1 << 16;

  // Throws PlatformError outside 1/8 .. 4 or for a fraction finer than kMaxTerm.
  ScreenScale(int numerator, int denominator);
  static ScreenScale In120ths(int n) { return {n, kFractionalUnit}; }

  int Numerator() const { return num_; }
  int Denominator() const { return den_; }
  // Whole scales repeat pixels; only the others are filtered.
  bool Whole() const { return den_ == 1; }
  // floor(v * s) and ceil(v * s), exactly.
  std::int64_t Floor(std::int64_t logical) const;
  std::int64_t Ceil(std::int64_t logical) const;

  bool operator==(const ScreenScale&) const = default;

 private:
  int num_ = 1, den_ = 1;
};

// The device pixels that the logical rectangle touches: from the floor of its left and top to
// the ceiling of its right and bottom. Throws PlatformError where they do not fit an int.
TRect DeviceRect(const TRect& logical, ScreenScale scale);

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
