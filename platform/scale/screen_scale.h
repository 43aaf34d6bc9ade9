// Device pixels per logical pixel, as an exact fraction, and the device pixels a logical
// rectangle touches. A window keeps its logical size; the screen's density decides how many
// device pixels it takes.
#pragma once

#include <cstdint>

#include "platform/bitmap.h"
#include "platform/geometry.h"

// Integer division rounding down and up (b > 0), exact on either side of 0.
inline std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}
inline std::int64_t CeilDiv(std::int64_t a, std::int64_t b) {
  return -FloorDiv(-a, b);
}

// A device pixel's position or size as an int. Throws PlatformError where it lies beyond the
// screen's range.
int DeviceInt(std::int64_t device);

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

  ScreenScale() = default;  // 1x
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
  // v * s to the nearest device pixel, halves up (223.5 -> 224): a window's side.
  std::int64_t Round(std::int64_t logical) const;

  bool operator==(const ScreenScale&) const = default;

 private:
  int num_ = 1, den_ = 1;
};

// The device pixels that the logical rectangle touches: from the floor of its left and top to
// the ceiling of its right and bottom. Throws PlatformError where they do not fit an int.
Rect DeviceRect(const Rect& logical, ScreenScale scale);

// The scale at which a face of face_width x face_height logical pixels is shown in a room of
// room_width x room_height logical pixels on a screen of `scale`: `scale` where the face fits,
// else smaller, keeping the face's proportions, so that all of it is seen (down to 1/8).
ScreenScale FitScale(int face_width, int face_height, int room_width, int room_height,
                     ScreenScale scale);
