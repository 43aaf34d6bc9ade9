#include "platform/components/scaled_face.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/scale/resample.h"

namespace {

// No face is larger than this at any scale kept (a window side is at most 32767).
constexpr std::size_t kMaxPixels = std::size_t{1} << 28;

int Clamp(std::int64_t v, int low, int high) {
  return static_cast<int>(std::clamp<std::int64_t>(v, low, high));
}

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
  // Named by its shape and the 1x pixels it reads.
  const int shape[] = {
      patch.shape.phase_x,     patch.shape.phase_y,      patch.shape.device.left,
      patch.shape.device.top,  patch.shape.device.right, patch.shape.device.bottom,
      patch.shape.reads_width, patch.shape.reads_height, static_cast<int>(patch.shape.clipped)};
  std::vector<std::uint8_t> key(sizeof shape);
  std::memcpy(key.data(), shape, sizeof shape);
  const TRect& r = patch.reads;
  if (!r.Empty()) {
    const std::size_t row = static_cast<std::size_t>(r.Width()) * Bitmap32::kBytesPerPixel;
    key.resize(sizeof shape + row * static_cast<std::size_t>(r.Height()));
    for (int y = r.top; y < r.bottom; ++y)
      std::memcpy(key.data() + sizeof shape + row * static_cast<std::size_t>(y - r.top),
                  face_.Row(y).data() + static_cast<std::size_t>(r.left) * 4, row);
  }
  PictureHandle picture = pictures.ShowMade(std::move(key), [&] {
    return ResampleDevice(face_.View(), patch.device, scale_, kMaxPixels).pixels;
  });
  const auto kept =
      std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.picture == picture; });
  if (kept != kept_.end()) {
    kept->used = ++clock_;
  } else {
    kept_.push_back({picture, ++clock_});
    kept_bytes_ += picture.Pixels().Bytes().size() + picture.KeyBytes();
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
    kept_bytes_ -= oldest->picture.Pixels().Bytes().size() + oldest->picture.KeyBytes();
    kept_.erase(oldest);  // the last handle of it: removed after the paint
  }
}
