/*
 * Shows a form's face at a scale other than 1 by cutting the window into tiles and reusing a kept
 * picture when a tile reads the same pixels again. The constructor fixes the tiles. For each paint
 * the caller draws what Needed names into the face, then calls Draw with the same device area.
 * Draw gets each tile's picture from Find, which resamples only on a miss and then has Evict trim
 * the store. Affected maps changed logical pixels to the device pixels to repaint.
 */
#include "platform/components/scaled_face.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/scale/resample.h"

namespace {

// No face is larger than this at any scale kept (a window side is at most 32767).
constexpr std::size_t kMaxPixels = std::size_t{1} << 28;

// Clamps while the value is still 64 bits wide, so the narrowing cannot overflow.
int Clamp(std::int64_t v, int low, int high) {
  return static_cast<int>(std::clamp<std::int64_t>(v, low, high));
}

// A word at a time: a tick hashes the pixels its tiles read. Tiles of one place differ in few
// bytes, and equal hashes are compared in full.
std::uint64_t Hash(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t h = bytes.size();
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    h = (h ^ word) * 0x9e3779b97f4a7c15u;
    h ^= h >> 32;
  }
  // The bytes left after the last whole word: 20 bytes make two words and four single steps.
  for (; i < bytes.size(); ++i) h = (h ^ bytes[i]) * 0x100000001b3u;
  return h;
}

}  // namespace

ScaledFace::ScaledFace(Backend& window_system, ScreenScale scale, int width, int height,
                       std::vector<int> columns, std::vector<int> rows)
    : window_system_(window_system),
      scale_(scale),
      width_(width),
      height_(height),
      device_width_(Clamp(scale.Round(width), 1, 1 << 20)),
      device_height_(Clamp(scale.Round(height), 1, 1 << 20)),
      // A whole scale repeats pixels and reads nothing beside them; a filter reads its reach,
      // and one more for the device pixel's own extent.
      margin_(scale.Whole() ? 0 : FilterReach(scale) + 1),
      face_(width, height) {
  const std::vector<Band> across = Bands(width_, device_width_, std::move(columns));
  const std::vector<Band> down = Bands(height_, device_height_, std::move(rows));
  tiles_.reserve(across.size() * down.size());
  for (const Band& row : down)
    for (const Band& column : across) {
      Tile& tile = tiles_.emplace_back();
      tile.device = {column.first, row.first, column.end, row.end};
      tile.reads = {column.reads, row.reads, column.reads_end, row.reads_end};
      const std::int64_t n = scale_.Numerator(), d = scale_.Denominator();
      const int x = static_cast<int>(scale_.Floor(tile.reads.left));
      const int y = static_cast<int>(scale_.Floor(tile.reads.top));
      // Tiles may share a picture only if their shapes agree: the same remainder at the scale, the
      // same device rectangle relative to the origin of the reads, and the same window sides
      // touched. At 3/2, reads starting at 3 and at 5 give 9 % 2 and 15 % 2, both 1, so they lie
      // alike on the device grid.
      tile.shape = {static_cast<int>(tile.reads.left * n % d),
                    static_cast<int>(tile.reads.top * n % d),
                    tile.device.Offset(-x, -y),
                    tile.reads.Width(),
                    tile.reads.Height(),
                    (tile.reads.left == 0 ? 1u : 0u) | (tile.reads.top == 0 ? 2u : 0u) |
                        (tile.reads.right == width_ ? 4u : 0u) |
                        (tile.reads.bottom == height_ ? 8u : 0u)};
    }
}

ScaledFace::~ScaledFace() {
  // The window system holds these pictures by id, so it must still exist here.
  for (const Picture& picture : pictures_) window_system_.RemovePicture(picture.id);
}

// Device pixels near a controls' edge read both sides: they make a band of their own, so that
// the bands between depend on one control's pixels only and are met again whenever it shows the
// same picture.
std::vector<ScaledFace::Band> ScaledFace::Bands(int length, int device_length,
                                                std::vector<int> edges) const {
  // With a margin_ of 3 the seam is 4. At 3/2 an edge at 30 then breaks at 26 * 1.5 = 39 and 34 *
  // 1.5 = 51, and the band ending at 39 reads up to 29, just short of the edge.
  const int seam = scale_.Whole() ? 0 : margin_ + 1;
  std::vector<int> breaks{0, device_length};
  for (int e : edges) {
    // The window's own sides are breaks already.
    if (e <= 0 || e >= length) continue;
    breaks.push_back(Clamp(scale_.Floor(e - seam), 0, device_length));
    breaks.push_back(Clamp(scale_.Ceil(e + seam), 0, device_length));
  }
  std::sort(breaks.begin(), breaks.end());
  breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
  const std::int64_t n = scale_.Numerator(), d = scale_.Denominator();
  std::vector<Band> bands;
  for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
    const int first = breaks[i], end = breaks[i + 1];
    // Device pixel X covers logical X / s .. (X + 1) / s.
    const std::int64_t from = FloorDiv(first * d, n) - margin_;
    // At 3/2, device pixels 39 to 51 cover logical 26 to 34, which a margin_ of 3 widens to 23 to
    // 37.
    const std::int64_t to = CeilDiv(end * d, n) + margin_;
    bands.push_back({first, end, Clamp(from, 0, length), Clamp(to, 0, length)});
  }
  return bands;
}

// Under a filter a changed pixel also shows in device pixels around it, so the area grows before
// it is scaled. A whole scale adds nothing.
TRect ScaledFace::Affected(const TRect& area) const {
  const int m = margin_ == 0 ? 0 : margin_ + 1;
  return DeviceRect({area.left - m, area.top - m, area.right + m, area.bottom + m}, scale_)
      .Intersect(DeviceClient());
}

// Returns one box around the reads of all touched tiles, in logical pixels; it is empty when no
// tile is touched.
TRect ScaledFace::Needed(const TRect& area) const {
  TRect needed;
  for (const Tile& tile : tiles_) {
    if (tile.device.Intersect(area).Empty() || tile.reads.Empty()) continue;
    needed = needed.Empty() ? tile.reads
                            : TRect{std::min(needed.left, tile.reads.left),
                                    std::min(needed.top, tile.reads.top),
                                    std::max(needed.right, tile.reads.right),
                                    std::max(needed.bottom, tile.reads.bottom)};
  }
  return needed;
}

void ScaledFace::Draw(const TRect& wanted, Canvas& target) {
  const TRect area = wanted.Intersect(DeviceClient());
  if (area.Empty()) return;
  for (Tile& tile : tiles_) {
    const TRect part = tile.device.Intersect(area);
    if (part.Empty()) continue;
    Picture& picture = Find(tile);
    // The counts protect what tiles point to: Find may evict while later tiles are being drawn,
    // and Evict passes over any picture with a count above zero.
    if (tile.shown != &picture) {
      if (tile.shown != nullptr) --tile.shown->tiles_showing;
      ++picture.tiles_showing;
      tile.shown = &picture;
    }
    target.DrawPicture(picture.id, part.Offset(-tile.device.left, -tile.device.top),
                       {part.left, part.top});
  }
}

ScaledFace::Picture& ScaledFace::Find(const Tile& tile) {
  std::vector<std::uint8_t> reads;
  const TRect& r = tile.reads;
  if (!r.Empty()) {
    const std::size_t row = static_cast<std::size_t>(r.Width()) * Bitmap32::kBytesPerPixel;
    reads.resize(row * static_cast<std::size_t>(r.Height()));
    for (int y = r.top; y < r.bottom; ++y)
      std::memcpy(reads.data() + row * static_cast<std::size_t>(y - r.top),
                  face_.Row(y).data() + static_cast<std::size_t>(r.left) * 4, row);
  }
  const std::uint64_t hash = Hash(reads);
  for (Picture& p : pictures_)
    if (p.hash == hash && p.shape == tile.shape && p.reads == reads) {
      p.used = ++clock_;
      return p;
    }

  Picture& made = pictures_.emplace_back();
  // The entry is already in the list, so a failure must take it out again, or a picture without
  // pixels or id would stay behind.
  try {
    made.pixels = ResampleDevice(face_.View(), tile.device, scale_, kMaxPixels).pixels;
    made.id = window_system_.AddPicture(made.pixels.View());
  } catch (...) {
    pictures_.pop_back();
    throw;
  }
  made.shape = tile.shape;
  made.hash = hash;
  made.reads = std::move(reads);
  // Stamped before Evict runs, which spares the newest picture and so keeps the returned reference
  // valid.
  made.used = ++clock_;
  kept_bytes_ += made.pixels.Bytes().size() + made.reads.size();
  Evict();
  return made;
}

// Drops the least recently used pictures until the total fits. Pixels and compared reads both
// count, as they do when added in Find.
void ScaledFace::Evict() {
  while (kept_bytes_ > kKeptBytes) {
    auto oldest = pictures_.end();
    for (auto it = pictures_.begin(); it != pictures_.end(); ++it) {
      // Not what a tile shows, nor the one just made (the newest).
      if (it->tiles_showing > 0 || it->used == clock_) continue;
      if (oldest == pictures_.end() || it->used < oldest->used) oldest = it;
    }
    // All that is left is on show or new, so the store may stay above its limit for now.
    if (oldest == pictures_.end()) return;
    kept_bytes_ -= oldest->pixels.Bytes().size() + oldest->reads.size();
    window_system_.RemovePicture(oldest->id);
    pictures_.erase(oldest);
  }
}
