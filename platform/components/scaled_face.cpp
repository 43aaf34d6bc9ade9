#include "platform/components/scaled_face.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>
#include <utility>

#include "platform/scale/resample.h"

namespace {

// No face is larger than this at any scale kept (a window side is at most 32767).
constexpr std::size_t kMaxPixels = std::size_t{1} << 28;

// Clamps while the value is still 64 bits wide, so the narrowing cannot overflow.
int Clamp(std::int64_t v, int low, int high) {
  return static_cast<int>(std::clamp<std::int64_t>(v, low, high));
}

// A digest of 128 bits of a patch's 1x pixels, by which a patch is told apart instead of by a
// copy of them: two lanes of 64 bits, each with seeds and constants of its own, take every
// 8 bytes by a multiply, a rotation and a multiply, and are mixed once more at the end. Nobody
// chooses a face's pixels to collide, so two different patches of one shape share a digest
// with a chance of about 2^-100 over all the pictures a face ever meets; then a cell would show
// the other picture until it changed again.
class PixelDigest {
 public:
  void Add(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      Mix(word);
    }
    if (i < bytes.size()) {  // the rest of a row of an odd width: 4 bytes, as pixels are
      std::uint64_t word = 0;
      std::memcpy(&word, bytes.data() + i, bytes.size() - i);
      Mix(word ^ (std::uint64_t{bytes.size() - i} << 56));
    }
  }
  std::array<std::uint64_t, 2> Finish() const { return {Final(a_), Final(b_)}; }

 private:
  void Mix(std::uint64_t word) {
    a_ = std::rotl(a_ ^ (word * 0x9e3779b97f4a7c15u), 31) * 0xbf58476d1ce4e5b9u;
    b_ = std::rotl(b_ ^ (word * 0xc2b2ae3d27d4eb4fu), 29) * 0x94d049bb133111ebu;
  }
  // Every bit of the lane moves every bit of the result.
  static std::uint64_t Final(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdu;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53u;
    h ^= h >> 33;
    return h;
  }
  std::uint64_t a_ = 0x243f6a8885a308d3u, b_ = 0x13198a2e03707344u;
};

}  // namespace

ScaledFace::ScaledFace(ScreenScale scale, int width, int height, std::vector<int> columns,
                       std::vector<int> rows)
    : scale_(scale),
      width_(width),
      height_(height),
      device_width_(Clamp(scale.Round(width), 1, 1 << 20)),
      device_height_(Clamp(scale.Round(height), 1, 1 << 20)),
      // A whole scale repeats pixels and reads nothing beside them; a filter reads its reach,
      // and one more for the device pixel's own extent.
      margin_(scale.Whole() ? 0 : FilterReach(scale) + 1),
      face_(width, height) {
  const std::vector<Stripe> across = Stripes(width_, device_width_, std::move(columns));
  const std::vector<Stripe> down = Stripes(height_, device_height_, std::move(rows));
  patches_.reserve(across.size() * down.size());
  for (const Stripe& row : down)
    for (const Stripe& column : across) {
      Patch& patch = patches_.emplace_back();
      patch.device = {column.first, row.first, column.end, row.end};
      patch.reads = {column.reads, row.reads, column.reads_end, row.reads_end};
      const std::int64_t n = scale_.Numerator(), d = scale_.Denominator();
      const int x = static_cast<int>(scale_.Floor(patch.reads.left));
      const int y = static_cast<int>(scale_.Floor(patch.reads.top));
      patch.shape = {static_cast<int>(patch.reads.left * n % d),
                     static_cast<int>(patch.reads.top * n % d),
                     patch.device.Offset(-x, -y),
                     patch.reads.Width(),
                     patch.reads.Height(),
                     (patch.reads.left == 0 ? 1u : 0u) | (patch.reads.top == 0 ? 2u : 0u) |
                         (patch.reads.right == width_ ? 4u : 0u) |
                         (patch.reads.bottom == height_ ? 8u : 0u)};
    }
}

// Device pixels near a controls' edge read both sides: they make a stripe of their own, so that
// the stripes between depend on one control's pixels only and are met again whenever it shows the
// same picture.
std::vector<ScaledFace::Stripe> ScaledFace::Stripes(int length, int device_length,
                                                    std::vector<int> edges) const {
  const int seam = scale_.Whole() ? 0 : margin_ + 1;
  std::vector<int> breaks{0, device_length};
  for (int e : edges) {
    if (e <= 0 || e >= length) continue;
    breaks.push_back(Clamp(scale_.Floor(e - seam), 0, device_length));
    breaks.push_back(Clamp(scale_.Ceil(e + seam), 0, device_length));
  }
  std::sort(breaks.begin(), breaks.end());
  breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
  const std::int64_t n = scale_.Numerator(), d = scale_.Denominator();
  std::vector<Stripe> stripes;
  for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
    const int first = breaks[i], end = breaks[i + 1];
    // Device pixel X covers logical X / s .. (X + 1) / s.
    const std::int64_t from = FloorDiv(first * d, n) - margin_;
    const std::int64_t to = CeilDiv(end * d, n) + margin_;
    stripes.push_back({first, end, Clamp(from, 0, length), Clamp(to, 0, length)});
  }
  return stripes;
}

// Under a filter a changed pixel also shows in device pixels around it, so the area grows before
// it is scaled. A whole scale adds nothing.
TRect ScaledFace::Affected(const TRect& area) const {
  const int m = margin_ == 0 ? 0 : margin_ + 1;
  return DeviceRect({area.left - m, area.top - m, area.right + m, area.bottom + m}, scale_)
      .Intersect(DeviceClient());
}

TRect ScaledFace::Needed(const TRect& area) const {
  TRect needed;
  for (const Patch& patch : patches_) {
    if (patch.device.Intersect(area).Empty() || patch.reads.Empty()) continue;
    needed = needed.Empty() ? patch.reads
                            : TRect{std::min(needed.left, patch.reads.left),
                                    std::min(needed.top, patch.reads.top),
                                    std::max(needed.right, patch.reads.right),
                                    std::max(needed.bottom, patch.reads.bottom)};
  }
  return needed;
}

void ScaledFace::Draw(const TRect& wanted, Canvas& target, PictureStore& pictures) {
  const TRect area = wanted.Intersect(DeviceClient());
  if (area.Empty()) return;
  for (Patch& patch : patches_) {
    const TRect part = patch.device.Intersect(area);
    if (part.Empty()) continue;
    patch.shown = Find(patch, pictures);
    target.DrawPicture(patch.shown.Id(), part.Offset(-patch.device.left, -patch.device.top),
                       {part.left, part.top});
  }
  Evict();
}

PictureHandle ScaledFace::Find(const Patch& patch, PictureStore& pictures) {
  // Named by its shape and the digest of the 1x pixels it reads.
  const int shape[] = {
      patch.shape.phase_x,     patch.shape.phase_y,      patch.shape.device.left,
      patch.shape.device.top,  patch.shape.device.right, patch.shape.device.bottom,
      patch.shape.reads_width, patch.shape.reads_height, static_cast<int>(patch.shape.clipped)};
  PixelDigest digest;
  const TRect& r = patch.reads;
  if (!r.Empty()) {
    const std::size_t row = static_cast<std::size_t>(r.Width()) * Bitmap32::kBytesPerPixel;
    for (int y = r.top; y < r.bottom; ++y)
      digest.Add(face_.Row(y).subspan(static_cast<std::size_t>(r.left) * 4, row));
  }
  const std::array<std::uint64_t, 2> digested = digest.Finish();
  std::vector<std::uint8_t> key(sizeof shape + sizeof digested);
  std::memcpy(key.data(), shape, sizeof shape);
  std::memcpy(key.data() + sizeof shape, digested.data(), sizeof digested);
  PictureHandle picture = pictures.ShowMade(std::move(key), [&] {
    return ResampleDevice(face_.View(), patch.device, scale_, kMaxPixels).pixels;
  });
  const auto kept =
      std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.picture == picture; });
  if (kept != kept_.end()) {
    kept->used = ++clock_;
  } else {
    kept_.push_back({picture, ++clock_});
    kept_bytes_ += picture.HeldBytes();
  }
  return picture;
}

void ScaledFace::Evict() {
  while (kept_bytes_ > kKeptBytes) {
    auto oldest = kept_.end();
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      // Not what a patch shows, nor the one just made (the newest).
      if (it->used == clock_ || std::any_of(patches_.begin(), patches_.end(),
                                            [&](const Patch& p) { return p.shown == it->picture; }))
        continue;
      if (oldest == kept_.end() || it->used < oldest->used) oldest = it;
    }
    if (oldest == kept_.end()) return;
    kept_bytes_ -= oldest->picture.HeldBytes();
    kept_.erase(oldest);  // the last handle of it: removed after the paint
  }
}
