#include "tests/support/resample_picture.h"

#include <algorithm>
#include <cstdint>

namespace {
using i64 = std::int64_t;
}  // namespace

// A picture moved by whole periods of the device grid (the scale's denominator in logical
// pixels) lands whole device pixels (the numerator) further in the same phase. So the picture is
// resampled on a black face of its own, a part of a period from the origin, and moved back.
ScaledPicture ResamplePicture(PictureView picture, Point at, ScreenScale scale,
                              std::size_t max_pixels) {
  const i64 n = scale.Numerator(), d = scale.Denominator();
  const i64 periods_x = FloorDiv(at.x, d), periods_y = FloorDiv(at.y, d);
  const int near_x = static_cast<int>(at.x - periods_x * d);
  const int near_y = static_cast<int>(at.y - periods_y * d);
  DeviceInt(i64{at.x} + picture.Width());
  DeviceInt(i64{at.y} + picture.Height());

  Bitmap32 near(near_x + picture.Width(), near_y + picture.Height());
  for (int y = 0; y < picture.Height(); ++y)
    std::copy_n(picture.Row(y).data(), picture.RowBytes(),
                near.MutableRow(near_y + y).data() + static_cast<std::size_t>(near_x) * 4);
  const Rect area{near_x, near_y, near_x + picture.Width(), near_y + picture.Height()};
  ScaledPicture out = ResampleDevice(near.View(), DeviceRect(area, scale), scale, max_pixels);
  out.at = {DeviceInt(out.at.x + periods_x * n), DeviceInt(out.at.y + periods_y * n)};
  return out;
}

ScaledPicture ResampleArea(PictureView face, const Rect& area, ScreenScale scale,
                           std::size_t max_pixels) {
  if (area.Empty()) return {Bitmap32(), {}};
  return ResampleDevice(face, DeviceRect(area, scale), scale, max_pixels);
}
