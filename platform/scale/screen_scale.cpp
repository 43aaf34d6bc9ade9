#include "platform/scale/screen_scale.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <string>

#include "platform/errors.h"

namespace {

using i64 = std::int64_t;

void CheckRange(i64 logical) {
  // |logical| <= 2^40 and a term <= 2^16 keep every product within 64 bits.
  if (std::abs(logical) > (i64{1} << 40)) throw PlatformError("position beyond the screen's range");
}

}  // namespace

int DeviceInt(std::int64_t device) {
  if (device < std::numeric_limits<int>::min() || device > std::numeric_limits<int>::max())
    throw PlatformError("a picture's position at this scale lies beyond the screen's range");
  return static_cast<int>(device);
}

ScreenScale::ScreenScale(int numerator, int denominator) {
  // Both terms must be positive before the checks below, because cross-multiplying keeps the order
  // of two fractions only then.
  if (denominator <= 0 || numerator <= 0)
    throw PlatformError("screen scale " + std::to_string(numerator) + "/" +
                        std::to_string(denominator) + " is not a positive fraction");
  const int g = std::gcd(numerator, denominator);
  num_ = numerator / g;
  den_ = denominator / g;
  // Both terms are below 2^31 here, so these products fit 64 bits.
  const i64 n = num_, d = den_;
  // Compared crosswise, without dividing; exactly 1/8 and exactly 4 pass.
  if (n * kMinDenominator < d * kMinNumerator || n * kMaxDenominator > d * kMaxNumerator)
    throw PlatformError("screen scale " + std::to_string(numerator) + "/" +
                        std::to_string(denominator) + " is outside 1/8 to 4");
  // Tested on the reduced terms: 131072/65536 passes as 2/1.
  if (num_ > kMaxTerm || den_ > kMaxTerm)
    throw PlatformError("screen scale " + std::to_string(numerator) + "/" +
                        std::to_string(denominator) + " is finer than the steps kept");
}

std::int64_t ScreenScale::Floor(std::int64_t logical) const {
  CheckRange(logical);
  return FloorDiv(logical * num_, den_);
}
std::int64_t ScreenScale::Ceil(std::int64_t logical) const {
  CheckRange(logical);
  return CeilDiv(logical * num_, den_);
}
std::int64_t ScreenScale::Round(std::int64_t logical) const {
  CheckRange(logical);
  // Floor of v * s + 1/2, with both sides doubled to stay whole: 149 at 3/2 gives (894 + 2) / 4 =
  // 224. Below zero halves still go up, so -1.5 becomes -1.
  return FloorDiv(2 * logical * num_ + den_, 2 * i64{den_});
}

Rect DeviceRect(const Rect& logical, ScreenScale scale) {
  return {DeviceInt(scale.Floor(logical.left)), DeviceInt(scale.Floor(logical.top)),
          DeviceInt(scale.Ceil(logical.right)), DeviceInt(scale.Ceil(logical.bottom))};
}

ScreenScale FitScale(int face_width, int face_height, int room_width, int room_height,
                     ScreenScale scale) {
  if (face_width <= 0 || face_height <= 0 || room_width <= 0 || room_height <= 0) return scale;
  // The tighter side: room / face as a fraction, compared crosswise.
  i64 num = room_width, den = face_width;
  // An 800 x 600 face in a 600 x 300 room: 300 * 800 < 600 * 600, so the height decides, with
  // 300/600.
  if (i64{room_height} * face_width < i64{room_width} * face_height)
    num = room_height, den = face_height;
  // The tighter side fits, so the other does too; a roomier window never enlarges the face.
  if (num >= den) return scale;
  num *= scale.Numerator();
  den *= scale.Denominator();
  // Reduced before the size test, so that common factors alone do not cause rounding: 300/600 at
  // 3/2 is 900/1200, kept exactly as 3/4.
  const i64 g = std::gcd(num, den);
  num /= g, den /= g;
  if (num > ScreenScale::kMaxTerm || den > ScreenScale::kMaxTerm) {
    // Finer than kept: the nearest step below, so that the face still fits.
    num = num * ScreenScale::kMaxTerm / den;
    den = ScreenScale::kMaxTerm;
  }
  // Never below the smallest scale kept: a window smaller still shows the face's middle.
  if (num * ScreenScale::kMinDenominator < den * ScreenScale::kMinNumerator)
    return {ScreenScale::kMinNumerator, ScreenScale::kMinDenominator};
  return {static_cast<int>(num), static_cast<int>(den)};
}
