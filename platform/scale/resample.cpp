#include "platform/scale/resample.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numbers>
#include <numeric>
#include <string>
#include <vector>

#include "platform/errors.h"

namespace {

using i64 = std::int64_t;

std::size_t CheckedProduct(std::size_t a, std::size_t b, const char* what) {
  if (a != 0 && b > std::numeric_limits<std::size_t>::max() / a)
    throw PlatformError(std::string(what) + " is too large to resample");
  return a * b;
}

// Fixed point of the filter weights: each output sample's weights sum to exactly kOne, so that
// a constant field stays exactly constant.
constexpr int kWeightBits = 14;
constexpr int kOne = 1 << kWeightBits;
// The first pass keeps 6 fraction bits, so that the second pass sums in 32 bits.
constexpr int kFirstPassShift = kWeightBits - 6;
constexpr int kSecondPassShift = kWeightBits + 6;
constexpr int kLobes = 3;
constexpr std::uint8_t kGroundAlpha = 255;  // the window's ground is opaque black

double Sinc(double x) {
  if (x == 0) return 1;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}
double Lanczos3(double t) {
  return std::abs(t) < kLobes ? Sinc(t) * Sinc(t / kLobes) : 0;
}

// The source samples one output sample along one axis reads: those inside the picture, and the
// sum of the weights of those outside it, which read the ground.
struct Taps {
  int first = 0;  // index in the picture of the first inside tap
  int count = 0;
  int ground_weight = 0;
  std::size_t offset = 0;  // of the inside taps' weights in AxisFilter::weights
};

struct AxisFilter {
  std::vector<Taps> taps;
  std::vector<int> weights;
};

// The filter along one axis for the device samples device_first .. + count, of a picture whose
// first pixel lies at logical `origin` and which is `length` pixels long. Distances are exact
// rationals: device sample g has its centre at (2g + 1) D / 2N and logical pixel J at (2J + 1) / 2,
// so 2N times their distance is the integer (2g + 1) D - (2J + 1) N. The weights are computed and
// normalised over all taps, inside the picture or not, so that they do not depend on where the
// picture ends: a picture reads what the whole window would read.
AxisFilter BuildAxis(i64 device_first, int count, i64 origin, int length, ScreenScale s) {
  const i64 n = s.Numerator(), d = s.Denominator();
  const i64 wide = std::max(n, d);  // the filter widens by 1/s when shrinking
  const i64 reach = 2 * wide * kLobes;
  AxisFilter f;
  f.taps.resize(static_cast<std::size_t>(count));
  std::vector<double> w;
  for (int i = 0; i < count; ++i) {
    const i64 centre = (2 * (device_first + i) + 1) * d;
    // All J with |centre - (2J + 1) n| < reach.
    const i64 lo = FloorDiv(centre - reach - n, 2 * n);
    const i64 hi = CeilDiv(centre + reach - n, 2 * n);
    w.clear();
    i64 j_first = 0;
    for (i64 j = lo; j <= hi; ++j) {
      const i64 dist = centre - (2 * j + 1) * n;
      if (std::abs(dist) >= reach) continue;
      if (w.empty()) j_first = j;
      w.push_back(Lanczos3(static_cast<double>(dist) / static_cast<double>(2 * wide)));
    }
    double sum = 0;
    for (double x : w) sum += x;
    std::vector<int> q(w.size());
    int total = 0;
    std::size_t biggest = 0;
    for (std::size_t k = 0; k < w.size(); ++k) {
      q[k] = static_cast<int>(std::lround(w[k] / sum * kOne));
      total += q[k];
      if (w[k] > w[biggest]) biggest = k;
    }
    q[biggest] += kOne - total;

    Taps& t = f.taps[static_cast<std::size_t>(i)];
    t.offset = f.weights.size();
    for (std::size_t k = 0; k < q.size(); ++k) {
      const i64 inside = j_first + static_cast<i64>(k) - origin;
      if (inside < 0 || inside >= length) {
        t.ground_weight += q[k];
        continue;
      }
      if (t.count == 0) t.first = static_cast<int>(inside);
      ++t.count;
      f.weights.push_back(q[k]);
    }
  }
  return f;
}

// A whole scale k: device pixel X shows logical pixel floor(X / k); the ground outside the
// source.
ScaledPicture Repeat(PictureView source, Point origin, int k, const Rect& dev) {
  Bitmap32 out(dev.Width(), dev.Height());                             // opaque black: the ground
  std::vector<int> column(static_cast<std::size_t>(dev.Width()), -1);  // -1: the ground
  for (int x = 0; x < dev.Width(); ++x) {
    const i64 sx = FloorDiv(i64{dev.left} + x, k) - origin.x;
    if (sx >= 0 && sx < source.Width()) column[static_cast<std::size_t>(x)] = static_cast<int>(sx);
  }
  i64 last_sy = -1;
  for (int y = 0; y < dev.Height(); ++y) {
    const i64 sy = FloorDiv(i64{dev.top} + y, k) - origin.y;
    if (sy < 0 || sy >= source.Height()) continue;
    std::uint8_t* dst = out.MutableRow(y).data();
    if (sy == last_sy) {  // the row above shows the same source row
      std::copy_n(out.Row(y - 1).data(), out.RowBytes(), dst);
      continue;
    }
    last_sy = sy;
    const std::uint8_t* src = source.Row(static_cast<int>(sy)).data();
    for (std::size_t x = 0; x < column.size(); ++x)
      if (column[x] >= 0)
        std::memcpy(dst + x * 4, src + static_cast<std::size_t>(column[x]) * 4, 4);
  }
  return {std::move(out), {dev.left, dev.top}};
}

// The device pixels `dev` of the window, read from `source` lying with its top-left at logical
// `origin` on the window's ground.
ScaledPicture Resample(PictureView source, Point origin, const Rect& dev, ScreenScale scale,
                       std::size_t max_pixels) {
  if (dev.Empty() || source.Empty()) return {Bitmap32(), {dev.left, dev.top}};
  const int out_w = dev.Width(), out_h = dev.Height();
  const std::size_t pixels =
      CheckedProduct(static_cast<std::size_t>(out_w), static_cast<std::size_t>(out_h), "a picture");
  if (pixels > max_pixels)
    throw PlatformError("a picture of " + std::to_string(out_w) + " x " + std::to_string(out_h) +
                        " pixels at this scale is larger than the " + std::to_string(max_pixels) +
                        " allowed");
  // Bitmap32 counts its bytes in size_t.
  CheckedProduct(pixels, Bitmap32::kBytesPerPixel, "a picture");

  if (scale.Whole()) return Repeat(source, origin, scale.Numerator(), dev);

  const AxisFilter across = BuildAxis(dev.left, out_w, origin.x, source.Width(), scale);
  const AxisFilter down = BuildAxis(dev.top, out_h, origin.y, source.Height(), scale);
  // Only the source rows some device row reads.
  int row_first = source.Height(), row_end = 0;
  for (const Taps& t : down.taps)
    if (t.count > 0) {
      row_first = std::min(row_first, t.first);
      row_end = std::max(row_end, t.first + t.count);
    }
  const int rows = std::max(0, row_end - row_first);

  // First pass: each source row filtered across onto the device columns.
  const std::size_t mid_row = CheckedProduct(static_cast<std::size_t>(out_w), 4, "a picture");
  std::vector<std::int32_t> mid(
      CheckedProduct(mid_row, static_cast<std::size_t>(rows), "a picture"));
  for (int y = 0; y < rows; ++y) {
    const std::uint8_t* src = source.Row(row_first + y).data();
    std::int32_t* dst = mid.data() + static_cast<std::size_t>(y) * mid_row;
    for (int x = 0; x < out_w; ++x) {
      const Taps& t = across.taps[static_cast<std::size_t>(x)];
      const int* w = across.weights.data() + t.offset;
      const std::uint8_t* p = src + static_cast<std::size_t>(t.first) * 4;
      std::int32_t b = 0, g = 0, r = 0, a = t.ground_weight * kGroundAlpha;
      for (int k = 0; k < t.count; ++k, p += 4) {
        b += w[k] * p[0];
        g += w[k] * p[1];
        r += w[k] * p[2];
        a += w[k] * p[3];
      }
      constexpr std::int32_t half = 1 << (kFirstPassShift - 1);
      dst[0] = (b + half) >> kFirstPassShift;
      dst[1] = (g + half) >> kFirstPassShift;
      dst[2] = (r + half) >> kFirstPassShift;
      dst[3] = (a + half) >> kFirstPassShift;
      dst += 4;
    }
  }

  // Second pass: down the columns onto the device rows.
  Bitmap32 out(out_w, out_h);
  constexpr std::int32_t kGroundMid = std::int32_t{kGroundAlpha} << (kWeightBits - kFirstPassShift);
  std::vector<std::int32_t> acc(mid_row);
  for (int y = 0; y < out_h; ++y) {
    const Taps& t = down.taps[static_cast<std::size_t>(y)];
    std::fill(acc.begin(), acc.end(), 0);
    for (std::size_t x = 3; x < mid_row; x += 4) acc[x] = t.ground_weight * kGroundMid;
    for (int k = 0; k < t.count; ++k) {
      const std::int32_t w = down.weights[t.offset + static_cast<std::size_t>(k)];
      const std::int32_t* row =
          mid.data() + static_cast<std::size_t>(t.first - row_first + k) * mid_row;
      for (std::size_t x = 0; x < mid_row; ++x) acc[x] += w * row[x];
    }
    std::uint8_t* dst = out.MutableRow(y).data();
    constexpr std::int32_t half = 1 << (kSecondPassShift - 1);
    for (std::size_t x = 0; x < mid_row; ++x)
      dst[x] = static_cast<std::uint8_t>(std::clamp((acc[x] + half) >> kSecondPassShift, 0, 255));
  }
  return {std::move(out), {dev.left, dev.top}};
}

}  // namespace

int FilterReach(ScreenScale scale) {
  if (scale.Whole()) return 0;
  return static_cast<int>(
      CeilDiv(i64{kLobes} * std::max(scale.Numerator(), scale.Denominator()), scale.Numerator()));
}

ScaledPicture ResampleDevice(PictureView face, const Rect& device, ScreenScale scale,
                             std::size_t max_pixels) {
  if (device.Empty()) return {Bitmap32(), {device.left, device.top}};
  return Resample(face, {0, 0}, device, scale, max_pixels);
}
