#include "platform/x11/remote_pictures/picture_tiles.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory_resource>
#include <unordered_map>
#include <utility>

#include "platform/x11/remote_pictures/pixel_words.h"
#include "platform/x11/remote_pictures/request_bytes.h"

namespace picture_tiles {

namespace {

using remote_pictures::kCopyBytes;
using remote_pictures::Mix;
using remote_pictures::PixelAt;

// The cut search keeps this many partial cuttings at each position, which is enough to carry a
// choice whose tiles pay off only further on.
constexpr std::size_t kBeamWidth = 4;
// How many rounds choose one axis's cuts while the other's stay fixed.
constexpr int kRounds = 2;
// The shortest period the search looks for, and how many periods it tries.
constexpr int kMinPitch = 4;
constexpr std::size_t kPitchCandidates = 3;
// The repeat is counted on this many lines of each picture.
constexpr int kSampleLines = 8;
// The search looks for a period only where it fits this many times.
constexpr int kLeastRepeats = 4;

constexpr std::uint64_t kColumnBase = 0x100000001B3ull;
constexpr std::uint64_t kRowBase = 0x9E3779B97F4A7C15ull;

std::uint32_t GroundPixel(Rgb ground) {
  const std::uint8_t bytes[4] = {ground.b, ground.g, ground.r, 255};
  return PixelAt(bytes);
}

std::uint64_t PixelKey(std::uint32_t v) {
  return Mix(v + 1);
}

// A tile's hash: the sum of its pixels' keys, each times kColumnBase to the power of the
// columns right of it and kRowBase to the rows below it, mixed with its size. Summed so, the
// hash of any rectangle of a picture comes from four prefix sums, and the same pixels on their
// own hash alike.
std::uint64_t Finish(std::uint64_t sum, int width, int height) {
  return Mix(sum ^
             Mix((static_cast<std::uint64_t>(width) << 32) | static_cast<std::uint32_t>(height)));
}

std::uint64_t HashTile(int width, int height, const std::uint8_t* bgra, std::size_t stride) {
  std::uint64_t sum = 0;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* p = bgra + stride * static_cast<std::size_t>(y);
    std::uint64_t row = 0;
    for (int x = 0; x < width; ++x) row = row * kColumnBase + PixelKey(PixelAt(p + 4 * x));
    sum = sum * kRowBase + row;
  }
  return Finish(sum, width, height);
}

struct Rect {
  int left, top, right, bottom;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

// Band `i` of `cuts`, clipped to `size`; empty when it starts past it.
std::pair<int, int> BandOf(const Cuts& cuts, std::size_t i, int size) {
  const int start = std::min(cuts[i], size);
  const int end = i + 1 < cuts.size() ? std::min(cuts[i + 1], size) : size;
  return {start, end};
}

// A picture with prefix sums made once, so that the hash of any tile and whether it is all
// ground take a few lookups.
class Prepared {
 public:
  // The powers of kColumnBase and kRowBase from 0 to the largest width and height.
  Prepared(PictureView picture, std::uint32_t ground, std::span<const std::uint64_t> column_powers,
           std::span<const std::uint64_t> row_powers, std::pmr::memory_resource* scratch)
      : width_(picture.Width()),
        height_(picture.Height()),
        column_powers_(column_powers),
        row_powers_(row_powers),
        hashes_(scratch),
        non_ground_(scratch) {
    const auto w = static_cast<std::size_t>(width_) + 1;
    hashes_.assign(w * (static_cast<std::size_t>(height_) + 1), 0);
    non_ground_.assign(w * (static_cast<std::size_t>(height_) + 1), 0);
    constexpr std::uint64_t kBoth = kColumnBase * kRowBase;
    for (int y = 0; y < height_; ++y) {
      const std::uint8_t* row = picture.Row(y).data();
      const std::size_t above = w * static_cast<std::size_t>(y), here = above + w;
      std::int32_t line = 0;
      for (int x = 0; x < width_; ++x) {
        const std::uint32_t v = PixelAt(row + 4 * x);
        const auto i = static_cast<std::size_t>(x);
        hashes_[here + i + 1] = PixelKey(v) + kColumnBase * hashes_[here + i] +
                                kRowBase * hashes_[above + i + 1] - kBoth * hashes_[above + i];
        line += v != ground;
        non_ground_[here + i + 1] = non_ground_[above + i + 1] + line;
      }
    }
  }
  int Width() const { return width_; }
  int Height() const { return height_; }

  int NonGround(const Rect& r) const {
    return At(non_ground_, r.right, r.bottom) - At(non_ground_, r.left, r.bottom) -
           At(non_ground_, r.right, r.top) + At(non_ground_, r.left, r.top);
  }
  std::uint64_t Hash(const Rect& r) const {
    const std::uint64_t across = column_powers_[static_cast<std::size_t>(r.Width())];
    const std::uint64_t down = row_powers_[static_cast<std::size_t>(r.Height())];
    return Finish(At(hashes_, r.right, r.bottom) - At(hashes_, r.left, r.bottom) * across -
                      At(hashes_, r.right, r.top) * down +
                      At(hashes_, r.left, r.top) * across * down,
                  r.Width(), r.Height());
  }

 private:
  template <class T>
  T At(const std::pmr::vector<T>& table, int x, int y) const {
    return table[(static_cast<std::size_t>(width_) + 1) * static_cast<std::size_t>(y) +
                 static_cast<std::size_t>(x)];
  }

  int width_, height_;
  std::span<const std::uint64_t> column_powers_, row_powers_;
  std::pmr::vector<std::uint64_t> hashes_;  // the hashes of the rectangles from the top-left corner
  std::pmr::vector<std::int32_t> non_ground_;  // summed-area table of the pixels not of the ground
};

struct BandTile {
  std::uint64_t hash;
  std::size_t bytes;
  bool operator<(const BandTile& o) const { return hash < o.hash; }
};
// The tiles that one band of cuts makes across all pictures: the distinct ones by hash, and
// how many copies place them.
struct Band {
  using allocator_type = std::pmr::polymorphic_allocator<>;
  explicit Band(const allocator_type& memory) : distinct(memory), ids(memory) {}
  Band(Band&& other, const allocator_type& memory)
      : distinct(std::move(other.distinct), memory),
        copies(other.copies),
        ids(std::move(other.ids), memory) {}
  Band(Band&&) = default;
  Band& operator=(Band&&) = default;

  std::pmr::vector<BandTile> distinct;
  std::size_t copies = 0;
  std::pmr::vector<std::uint32_t> ids;  // of the distinct tiles, numbered by the search
};

// Numbers tile hashes in the order they are first seen. It is an open-addressed table because
// the search asks it for every tile of every band it weighs.
class IdTable {
 public:
  explicit IdTable(std::pmr::memory_resource* scratch) : keys_(scratch), ids_(scratch) {}
  std::uint32_t Id(std::uint64_t hash) {
    // 0 marks a free slot. Merging hash 0 with 1 can only misjudge a cost, never a picture.
    if (hash == 0) hash = 1;
    if (2 * (count_ + 1) > keys_.size()) Grow();
    for (std::size_t i = hash & (keys_.size() - 1);; i = (i + 1) & (keys_.size() - 1)) {
      if (keys_[i] == hash) return ids_[i];
      if (keys_[i] == 0) {
        keys_[i] = hash;
        ids_[i] = static_cast<std::uint32_t>(count_++);
        return ids_[i];
      }
    }
  }
  std::size_t Count() const { return count_; }

 private:
  void Grow() {
    std::pmr::vector<std::uint64_t> keys(std::max<std::size_t>(256, keys_.size() * 2), 0,
                                         keys_.get_allocator());
    std::pmr::vector<std::uint32_t> ids(keys.size(), 0, ids_.get_allocator());
    for (std::size_t j = 0; j < keys_.size(); ++j) {
      if (keys_[j] == 0) continue;
      std::size_t i = keys_[j] & (keys.size() - 1);
      while (keys[i] != 0) i = (i + 1) & (keys.size() - 1);
      keys[i] = keys_[j];
      ids[i] = ids_[j];
    }
    keys_ = std::move(keys);
    ids_ = std::move(ids);
  }
  std::pmr::vector<std::uint64_t> keys_;
  std::pmr::vector<std::uint32_t> ids_;
  std::size_t count_ = 0;
};

class Search {
 public:
  Search(std::span<const PictureView> pictures, std::uint32_t ground,
         std::pmr::memory_resource* scratch)
      : pictures_(pictures),
        ground_(ground),
        memory_(scratch),
        column_powers_(scratch),
        row_powers_(scratch),
        prepared_(scratch),
        bands_(scratch),
        ids_(scratch),
        seen_(scratch) {
    for (const PictureView& p : pictures) {
      extent_[0] = std::max(extent_[0], p.Width());
      extent_[1] = std::max(extent_[1], p.Height());
    }
    column_powers_.assign(static_cast<std::size_t>(extent_[0]) + 1, 1);
    for (std::size_t i = 1; i < column_powers_.size(); ++i)
      column_powers_[i] = column_powers_[i - 1] * kColumnBase;
    row_powers_.assign(static_cast<std::size_t>(extent_[1]) + 1, 1);
    for (std::size_t i = 1; i < row_powers_.size(); ++i)
      row_powers_[i] = row_powers_[i - 1] * kRowBase;
    for (const PictureView& p : pictures)
      prepared_.emplace_back(p, ground, column_powers_, row_powers_, memory_);
  }

  // Finds the periods along `axis` (0: x, 1: y) at which the pictures repeat best, and the
  // first line that is not all ground. A period s scores by how many pixels not of the ground
  // equal the pixel s further on, counted on a few lines of each picture.
  std::pair<std::vector<int>, int> Pitches(int axis) const {
    const int n = extent_[axis];
    int first = n;
    for (const Prepared& p : prepared_)
      for (int i = 0; i < std::min(first, axis == 0 ? p.Width() : p.Height()); ++i)
        if (p.NonGround(axis == 0 ? Rect{i, 0, i + 1, p.Height()} : Rect{0, i, p.Width(), i + 1}) >
            0) {
          first = i;
          break;
        }
    std::pmr::vector<double> score(static_cast<std::size_t>(n / kLeastRepeats) + 2, 0, memory_);
    for (int s = kMinPitch; s <= n / kLeastRepeats; ++s) {
      std::size_t equal = 0, compared = 0;
      for (const PictureView& p : pictures_) {
        const int along = axis == 0 ? p.Width() : p.Height();
        const int across = axis == 0 ? p.Height() : p.Width();
        const int step = std::max(1, across / kSampleLines);
        for (int line = step / 2; line < across; line += step)
          for (int i = 0; i + s < along; ++i) {
            const std::uint32_t a = axis == 0 ? Pixel(p, i, line) : Pixel(p, line, i);
            const std::uint32_t b = axis == 0 ? Pixel(p, i + s, line) : Pixel(p, line, i + s);
            equal += a != ground_ && a == b;
            ++compared;
          }
      }
      score[static_cast<std::size_t>(s)] =
          compared ? static_cast<double>(equal) / static_cast<double>(compared) : 0;
    }
    // A period's multiples repeat as well as it does (often better, where what the pictures
    // show varies), and the shortest shifts match within plain areas. So the candidates are the
    // peaks that follow a rise, and only the best few of them are kept.
    std::vector<int> peaks;
    for (int s = kMinPitch + 1; s <= n / kLeastRepeats; ++s) {
      const auto i = static_cast<std::size_t>(s);
      if (score[i] > 0 && score[i] > score[i - 1] && score[i] >= score[i + 1]) peaks.push_back(s);
    }
    std::stable_sort(peaks.begin(), peaks.end(), [&](int a, int b) {
      return score[static_cast<std::size_t>(a)] > score[static_cast<std::size_t>(b)];
    });
    if (peaks.size() > kPitchCandidates) peaks.resize(kPitchCandidates);
    if (peaks.empty()) peaks.push_back(std::max(1, std::min(n, 16)));
    return {peaks, first == n ? 0 : first};
  }

  // Cuts into bands of `pitch`, placed so that one band starts at `first`.
  Cuts Uniform(int axis, int pitch, int first) const {
    Cuts cuts{0};
    for (int at = first % pitch == 0 ? pitch : first % pitch; at < extent_[axis]; at += pitch)
      cuts.push_back(at);
    return cuts;
  }

  // Chooses the cuts along `axis` while the other axis keeps `other`. A beam search runs from
  // the start; each band is `pitch` give or take a little (the first may be narrower, and so
  // may the last), and a cutting is weighed by the bytes of the tiles it adds and its copies.
  Cuts Choose(int axis, const Cuts& other, int pitch) {
    const int n = extent_[axis];
    const int slack = std::max(1, pitch / 14);
    const int lo = std::max(1, pitch - slack), hi = pitch + slack;
    bands_.clear();
    ids_ = IdTable(memory_);
    struct State {
      std::size_t cost;
      std::pmr::vector<std::uint64_t> made;  // the tiles made so far, one bit per id
      int parent, at;
    };
    std::pmr::vector<State> states(memory_);
    states.push_back({0, std::pmr::vector<std::uint64_t>(memory_), -1, 0});
    std::pmr::vector<std::pmr::vector<int>> at(static_cast<std::size_t>(n) + 1, memory_);
    at[0].push_back(0);
    std::pmr::vector<int> ends(memory_);
    for (int pos = 0; pos < n; ++pos) {
      ends.clear();
      for (int w = pos == 0 ? 1 : lo; w <= hi && pos + w <= n; ++w) ends.push_back(pos + w);
      if (n - pos < lo && (ends.empty() || ends.back() != n))
        ends.push_back(n);  // the last band may be narrower
      for (const int from : at[static_cast<std::size_t>(pos)]) {
        for (const int end : ends) {
          const Band& band = BandAt(axis, pos, end, other);
          std::size_t cost = states[static_cast<std::size_t>(from)].cost + band.copies * kCopyBytes;
          for (std::size_t i = 0; i < band.ids.size(); ++i)
            if (!Has(states[static_cast<std::size_t>(from)].made, band.ids[i]))
              cost += band.distinct[i].bytes;
          std::pmr::vector<int>& bucket = at[static_cast<std::size_t>(end)];
          const auto worst = std::max_element(bucket.begin(), bucket.end(), [&](int a, int b) {
            return states[static_cast<std::size_t>(a)].cost <
                   states[static_cast<std::size_t>(b)].cost;
          });
          if (bucket.size() >= kBeamWidth && states[static_cast<std::size_t>(*worst)].cost <= cost)
            continue;
          std::pmr::vector<std::uint64_t> made(states[static_cast<std::size_t>(from)].made,
                                               memory_);
          made.resize(std::max(made.size(), ids_.Count() / 64 + 1), 0);
          for (const std::uint32_t id : band.ids) made[id / 64] |= std::uint64_t{1} << (id % 64);
          const int index = static_cast<int>(states.size());
          if (bucket.size() >= kBeamWidth) {
            Forget(states[static_cast<std::size_t>(*worst)].made);
            *worst = index;
          } else {
            bucket.push_back(index);
          }
          states.push_back({cost, std::move(made), from, end});
        }
        // The state has been expanded, so its tiles are no longer needed.
        Forget(states[static_cast<std::size_t>(from)].made);
      }
    }
    const std::pmr::vector<int>& last = at[static_cast<std::size_t>(n)];
    int best = *std::min_element(last.begin(), last.end(), [&](int a, int b) {
      return states[static_cast<std::size_t>(a)].cost < states[static_cast<std::size_t>(b)].cost;
    });
    Cuts cuts;
    for (int s = states[static_cast<std::size_t>(best)].parent; s >= 0;
         s = states[static_cast<std::size_t>(s)].parent)
      cuts.push_back(states[static_cast<std::size_t>(s)].at);
    std::reverse(cuts.begin(), cuts.end());
    return cuts;
  }

  // What the split on `x` and `y` costs in bytes, tiles and copies, judged by the hashes.
  std::size_t Cost(const Cuts& x, const Cuts& y) {
    std::pmr::vector<BandTile> all(memory_);
    std::size_t copies = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      const int end = i + 1 < x.size() ? x[i + 1] : extent_[0];
      const Band& band = BandOf(0, x[i], end, y);
      all.insert(all.end(), band.distinct.begin(), band.distinct.end());
      copies += band.copies;
    }
    std::sort(all.begin(), all.end());
    std::size_t bytes = copies * kCopyBytes;
    for (std::size_t i = 0; i < all.size(); ++i)
      if (i == 0 || all[i].hash != all[i - 1].hash) bytes += all[i].bytes;
    return bytes;
  }

 private:
  const Band& BandAt(int axis, int start, int end, const Cuts& other) {
    const auto key = static_cast<std::uint64_t>(start) << 32 | static_cast<std::uint32_t>(end);
    auto [it, added] = bands_.try_emplace(key);
    if (added) {
      Band& band = it->second;
      band = Tiles(axis, start, end, other);
      ++stamp_;
      std::size_t kept = 0;
      for (std::size_t i = 0; i < band.distinct.size(); ++i) {
        const std::uint32_t id = ids_.Id(band.distinct[i].hash);
        if (id >= seen_.size()) seen_.resize(id + 1, 0);
        if (seen_[id] == stamp_) continue;
        seen_[id] = stamp_;
        band.distinct[kept++] = band.distinct[i];
        band.ids.push_back(id);
      }
      band.distinct.resize(kept);
    }
    return it->second;
  }

  // Lists the band's tiles as they come, once per placement, without removing the repeats.
  Band Tiles(int axis, int start, int end, const Cuts& other) const {
    Band band(memory_);
    for (const Prepared& p : prepared_) {
      const int along = axis == 0 ? p.Width() : p.Height();
      const int across = axis == 0 ? p.Height() : p.Width();
      if (start >= along) continue;
      const int stop = std::min(end, along);
      for (std::size_t i = 0; i < other.size(); ++i) {
        const auto [a, b] = picture_tiles::BandOf(other, i, across);
        if (a >= b) break;
        const Rect r = axis == 0 ? Rect{start, a, stop, b} : Rect{a, start, b, stop};
        if (p.NonGround(r) == 0) continue;
        ++band.copies;
        band.distinct.push_back(
            {p.Hash(r), static_cast<std::size_t>(r.Width()) * static_cast<std::size_t>(r.Height()) *
                            kBytesPerPixel});
      }
    }
    return band;
  }

  Band BandOf(int axis, int start, int end, const Cuts& other) const {
    Band band = Tiles(axis, start, end, other);
    std::sort(band.distinct.begin(), band.distinct.end());
    band.distinct.erase(
        std::unique(band.distinct.begin(), band.distinct.end(),
                    [](const BandTile& a, const BandTile& b) { return a.hash == b.hash; }),
        band.distinct.end());
    return band;
  }

  static std::uint32_t Pixel(PictureView p, int x, int y) {
    return PixelAt(p.Row(y).data() + 4 * static_cast<std::size_t>(x));
  }

  // Gives a vector's memory back, keeping its resource.
  template <class T>
  static void Forget(std::pmr::vector<T>& v) {
    v.clear();
    v.shrink_to_fit();
  }

  std::span<const PictureView> pictures_;
  std::uint32_t ground_;
  std::pmr::memory_resource* memory_;
  int extent_[2] = {0, 0};
  std::pmr::vector<std::uint64_t> column_powers_, row_powers_;
  std::pmr::vector<Prepared> prepared_;
  std::pmr::unordered_map<std::uint64_t, Band> bands_;  // the bands the current Choose weighed
  IdTable ids_;                                         // their tiles' numbers, by hash
  std::pmr::vector<std::uint32_t> seen_;                // per id, the band that last had it
  std::uint32_t stamp_ = 0;

  static bool Has(const std::pmr::vector<std::uint64_t>& bits, std::uint32_t id) {
    return id / 64 < bits.size() && (bits[id / 64] >> (id % 64) & 1) != 0;
  }
};

bool SameTile(const Tile& tile, int width, int height, const std::uint8_t* bgra,
              std::size_t stride) {
  if (tile.width != width || tile.height != height) return false;
  const auto row = static_cast<std::size_t>(width) * kBytesPerPixel;
  for (int y = 0; y < height; ++y)
    if (std::memcmp(tile.bgra.data() + row * static_cast<std::size_t>(y),
                    bgra + stride * static_cast<std::size_t>(y), row) != 0)
      return false;
  return true;
}

bool AllGround(int width, int height, const std::uint8_t* bgra, std::size_t stride,
               std::uint32_t ground) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (PixelAt(bgra + stride * static_cast<std::size_t>(y) + 4 * static_cast<std::size_t>(x)) !=
          ground)
        return false;
  return true;
}

// Finds tiles by their content: the tiles of a split, and those added to it since.
class TileIndex {
 public:
  TileIndex(std::vector<Tile>& tiles, std::pmr::memory_resource* scratch)
      : tiles_(tiles), by_hash_(scratch) {
    for (std::size_t i = 0; i < tiles_.size(); ++i) by_hash_.emplace(tiles_[i].hash, i);
  }
  std::size_t Find(int width, int height, const std::uint8_t* bgra, std::size_t stride) {
    const std::uint64_t hash = HashTile(width, height, bgra, stride);
    for (auto [it, end] = by_hash_.equal_range(hash); it != end; ++it)
      if (SameTile(tiles_[it->second], width, height, bgra, stride)) return it->second;
    Tile tile{width, height, {}, hash};
    const auto row = static_cast<std::size_t>(width) * kBytesPerPixel;
    tile.bgra.resize(row * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
      std::memcpy(tile.bgra.data() + row * static_cast<std::size_t>(y),
                  bgra + stride * static_cast<std::size_t>(y), row);
    tiles_.push_back(std::move(tile));
    by_hash_.emplace(hash, tiles_.size() - 1);
    return tiles_.size() - 1;
  }

 private:
  std::vector<Tile>& tiles_;
  std::pmr::unordered_multimap<std::uint64_t, std::size_t> by_hash_;
};

// Cuts `picture` on `x` and `y` and gives the placements of its tiles that are not all
// ground, each tile found in `index` or added to it.
std::vector<Placement> Cut(PictureView picture, const Cuts& x, const Cuts& y, std::uint32_t ground,
                           TileIndex& index) {
  std::vector<Placement> placements;
  const std::size_t stride = picture.RowBytes();
  for (std::size_t j = 0; j < y.size(); ++j) {
    const auto [top, bottom] = BandOf(y, j, picture.Height());
    if (top >= bottom) break;
    for (std::size_t i = 0; i < x.size(); ++i) {
      const auto [left, right] = BandOf(x, i, picture.Width());
      if (left >= right) break;
      const std::uint8_t* at = picture.Row(top).data() + 4 * static_cast<std::size_t>(left);
      if (AllGround(right - left, bottom - top, at, stride, ground)) continue;
      placements.push_back({index.Find(right - left, bottom - top, at, stride), left, top});
    }
  }
  return placements;
}

// The part of a placement that lies inside a picture of width x height: columns [left, right)
// and rows [top, bottom); empty where left >= right.
struct Clipped {
  int left, right, top, bottom;
};
Clipped Clip(const Tile& tile, const Placement& p, int width, int height) {
  return {std::max(0, p.x), std::min(width, p.x + tile.width), std::max(0, p.y),
          std::min(height, p.y + tile.height)};
}

// The tile's pixels that land on row `y` of the picture, from its column `left` on.
const std::uint8_t* TileRowAt(const Tile& tile, const Placement& p, int y, int left) {
  return tile.bgra.data() +
         (static_cast<std::size_t>(y - p.y) * static_cast<std::size_t>(tile.width) +
          static_cast<std::size_t>(left - p.x)) *
             kBytesPerPixel;
}

// Whether the placements compose the picture as Compose does. Each tile is compared with the
// pixels it covers, and the pixels that no tile covers with the ground. The placements of a
// cut lie side by side, so placements that overlap count as not building the picture.
bool Builds(std::span<const Tile> tiles, std::span<const Placement> placements, PictureView picture,
            Rgb ground, std::pmr::memory_resource* scratch) {
  const int width = picture.Width(), height = picture.Height();
  const auto at = [&](int x, int y) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(x);
  };
  std::pmr::vector<std::uint8_t> covered(
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0, scratch);
  for (const Placement& p : placements) {
    const Tile& tile = tiles[p.tile];
    const auto [left, right, top, bottom] = Clip(tile, p, width, height);
    if (left >= right) continue;
    for (int y = top; y < bottom; ++y) {
      if (std::memcmp(picture.Row(y).data() + 4 * static_cast<std::size_t>(left),
                      TileRowAt(tile, p, y, left),
                      static_cast<std::size_t>(right - left) * kBytesPerPixel) != 0)
        return false;
      for (int x = left; x < right; ++x) {
        if (covered[at(x, y)]) return false;
        covered[at(x, y)] = 1;
      }
    }
  }
  const std::uint32_t ground_pixel = GroundPixel(ground);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (!covered[at(x, y)] &&
          PixelAt(picture.Row(y).data() + 4 * static_cast<std::size_t>(x)) != ground_pixel)
        return false;
  return true;
}

std::size_t WholeBytes(PictureView picture) {
  return static_cast<std::size_t>(picture.Width()) * static_cast<std::size_t>(picture.Height()) *
         kBytesPerPixel;
}

std::size_t TileBytes(const Tile& tile) {
  return tile.bgra.size();
}

// The ground is the opaque colour most common on the pictures' edges, where a ground shows;
// it is black where no edge pixel is opaque.
Rgb EdgeColour(std::span<const PictureView> pictures, std::pmr::memory_resource* scratch) {
  std::pmr::unordered_map<std::uint32_t, int> counts(scratch);
  const auto count = [&](PictureView p, int x, int y) {
    const std::uint32_t v = PixelAt(p.Row(y).data() + 4 * static_cast<std::size_t>(x));
    if (p.Row(y)[4 * static_cast<std::size_t>(x) + 3] == 255) ++counts[v];
  };
  for (const PictureView& p : pictures) {
    for (int x = 0; x < p.Width(); ++x) count(p, x, 0), count(p, x, p.Height() - 1);
    for (int y = 0; y < p.Height(); ++y) count(p, 0, y), count(p, p.Width() - 1, y);
  }
  std::uint32_t best = 0;
  int most = 0;
  for (const auto& [v, n] : counts)
    if (n > most || (n == most && v < best)) best = v, most = n;
  if (most == 0) return {};
  std::uint8_t bytes[4];
  std::memcpy(bytes, &best, sizeof bytes);
  return {bytes[2], bytes[1], bytes[0]};
}

}  // namespace

Split SplitPictures(std::span<const PictureView> pictures, std::pmr::memory_resource* scratch) {
  if (pictures.empty()) return {};
  const Rgb ground = EdgeColour(pictures, scratch);
  Search search(pictures, GroundPixel(ground), scratch);
  // The periods whose even grids cost least come first; then each axis's cuts are chosen in
  // turn while the other's are kept.
  const auto [pitches_x, first_x] = search.Pitches(0);
  const auto [pitches_y, first_y] = search.Pitches(1);
  int pitch_x = pitches_x.front(), pitch_y = pitches_y.front();
  Cuts x, y;
  std::size_t best = SIZE_MAX;
  for (const int px : pitches_x)
    for (const int py : pitches_y) {
      Cuts ux = search.Uniform(0, px, first_x), uy = search.Uniform(1, py, first_y);
      const std::size_t cost = search.Cost(ux, uy);
      if (cost < best)
        best = cost, pitch_x = px, pitch_y = py, x = std::move(ux), y = std::move(uy);
    }
  Cuts best_x = x, best_y = y;
  for (int round = 0; round < kRounds; ++round) {
    if (round % 2 == 0)
      y = search.Choose(1, x, pitch_y);
    else
      x = search.Choose(0, y, pitch_x);
    const std::size_t cost = search.Cost(x, y);
    if (cost < best) best = cost, best_x = x, best_y = y;
  }
  return SplitWithCuts(pictures, ground, best_x, best_y, scratch);
}

Split SplitWithCuts(std::span<const PictureView> pictures, Rgb ground, const Cuts& x, const Cuts& y,
                    std::pmr::memory_resource* scratch) {
  Split split{ground, x, y, {}, {}};
  const std::uint32_t ground_pixel = GroundPixel(ground);
  {
    TileIndex index(split.tiles, scratch);
    for (const PictureView& picture : pictures)
      split.pictures.emplace_back(Cut(picture, x, y, ground_pixel, index));
  }
  for (std::size_t i = 0; i < pictures.size(); ++i)
    if (!Builds(split.tiles, *split.pictures[i], pictures[i], ground, scratch))
      split.pictures[i].reset();
  // Each picture pays for its copies and its share of the tiles it uses (rounded up, so that
  // the shares cover the tiles). A picture that would pay no less than it costs whole is sent
  // whole, which makes the other pictures' shares grow, so the count runs again.
  for (bool dropped = true; dropped;) {
    dropped = false;
    std::pmr::vector<std::size_t> users(split.tiles.size(), 0, scratch);
    for (const auto& placements : split.pictures)
      if (placements)
        for (const Placement& p : *placements) ++users[p.tile];
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      auto& placements = split.pictures[i];
      if (!placements) continue;
      std::size_t cost = placements->size() * kCopyBytes;
      for (const Placement& p : *placements)
        cost += (TileBytes(split.tiles[p.tile]) + users[p.tile] - 1) / users[p.tile];
      if (cost >= WholeBytes(pictures[i])) {
        placements.reset();
        dropped = true;
      }
    }
  }
  // Only the tiles still in use are kept, numbered anew.
  std::pmr::vector<std::size_t> renumbered(split.tiles.size(), SIZE_MAX, scratch);
  std::vector<Tile> kept;
  for (auto& placements : split.pictures) {
    if (!placements) continue;
    for (Placement& p : *placements) {
      if (renumbered[p.tile] == SIZE_MAX) {
        renumbered[p.tile] = kept.size();
        kept.push_back(std::move(split.tiles[p.tile]));
      }
      p.tile = renumbered[p.tile];
    }
  }
  split.tiles = std::move(kept);
  return split;
}

std::optional<std::vector<Placement>> AddToSplit(Split& split, PictureView picture,
                                                 std::pmr::memory_resource* scratch) {
  const Rgb ground = split.ground;
  if (split.x.empty() || split.y.empty()) return std::nullopt;
  const std::size_t before = split.tiles.size();
  std::vector<Placement> placements;
  {
    TileIndex index(split.tiles, scratch);
    placements = Cut(picture, split.x, split.y, GroundPixel(ground), index);
  }
  std::size_t cost = placements.size() * kCopyBytes;
  for (std::size_t i = before; i < split.tiles.size(); ++i) cost += TileBytes(split.tiles[i]);
  if (cost < WholeBytes(picture) && Builds(split.tiles, placements, picture, ground, scratch))
    return placements;
  split.tiles.resize(before);
  return std::nullopt;
}

Bitmap32 Compose(std::span<const Tile> tiles, std::span<const Placement> placements, int width,
                 int height, Rgb ground) {
  Bitmap32 out(width, height);
  out.Fill(ground);
  for (const Placement& p : placements) {
    const Tile& tile = tiles[p.tile];
    const auto [left, right, top, bottom] = Clip(tile, p, width, height);
    if (left >= right) continue;
    for (int y = top; y < bottom; ++y)
      std::memcpy(out.MutableRow(y).data() + 4 * static_cast<std::size_t>(left),
                  TileRowAt(tile, p, y, left),
                  static_cast<std::size_t>(right - left) * kBytesPerPixel);
  }
  return out;
}

std::size_t SplitBytes(const Split& split, std::span<const PictureView> pictures) {
  std::size_t bytes = 0;
  for (const Tile& tile : split.tiles) bytes += TileBytes(tile);
  for (std::size_t i = 0; i < pictures.size() && i < split.pictures.size(); ++i)
    bytes += split.pictures[i] ? split.pictures[i]->size() * kCopyBytes : WholeBytes(pictures[i]);
  return bytes;
}

}  // namespace picture_tiles
