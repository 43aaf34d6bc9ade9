#include "platform/x11/remote_pictures/picture_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory_resource>
#include <optional>
#include <tuple>

#include "platform/x11/remote_pictures/pixel_words.h"
#include "platform/x11/remote_pictures/request_bytes.h"

namespace picture_plan {

namespace {

using remote_pictures::kCopyBytes;
using remote_pictures::kFillBytes;
using remote_pictures::kPutImageHeader;
using remote_pictures::PixelAt;

using picture_tiles::Tile;

// Grids of more cells than this are built without copies between pictures, because the search
// for them would take too long.
constexpr std::size_t kMostCells = 4096;
constexpr std::size_t kNone = SIZE_MAX;

std::size_t Area(const Rect& r) {
  return static_cast<std::size_t>(r.Width()) * static_cast<std::size_t>(r.Height());
}

std::size_t PutBytes(const Rect& r) {
  return kPutImageHeader + 4 * Area(r);
}

std::uint32_t TilePixel(const Tile& tile, int x, int y) {
  return PixelAt(tile.bgra.data() +
                 (static_cast<std::size_t>(y) * static_cast<std::size_t>(tile.width) +
                  static_cast<std::size_t>(x)) *
                     4);
}

Bitmap32 Cutout(const Tile& tile, const Rect& r) {
  Bitmap32 out(r.Width(), r.Height());
  for (int y = r.top; y < r.bottom; ++y)
    std::memcpy(
        out.MutableRow(y - r.top).data(),
        tile.bgra.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(tile.width) +
                            static_cast<std::size_t>(r.left)) *
                               4,
        static_cast<std::size_t>(r.Width()) * 4);
  return out;
}

// ---- The atlas: each tile is a copy of a like one, mended ----------------------------------

// How a tile is made as a copy of tile `base`: the base's pixel (x + shift.x, y + shift.y)
// gives the tile's (x, y) where both have it, and the patches put in the pixels that differ or
// that the base lacks.
struct Derivation {
  using allocator_type = std::pmr::polymorphic_allocator<>;
  explicit Derivation(const allocator_type& memory) : patches(memory) {}
  Derivation(const Derivation& other, const allocator_type& memory)
      : cost(other.cost),
        base(other.base),
        shift(other.shift),
        covered(other.covered),
        patches(other.patches, memory) {}
  Derivation(Derivation&&) = default;
  Derivation& operator=(Derivation&&) = default;

  std::size_t cost = kNone;
  std::size_t base = kNone;  // kNone: the tile is put whole
  Point shift;
  Rect covered;                    // the part of the tile that the base gives
  std::pmr::vector<Rect> patches;  // the parts put in, in the tile's own coordinates
};

// Covers the marked pixels with rectangles. Each row gives its marked span as [first, last]
// (a row has none where last < first). A run of marked rows becomes one rectangle, which is cut
// where widening it would cost more bytes than starting a new one.
std::pmr::vector<Rect> Patches(const std::pmr::vector<int>& first,
                               const std::pmr::vector<int>& last) {
  std::pmr::vector<Rect> out(first.get_allocator());
  const int rows = static_cast<int>(first.size());
  const auto at = [](const std::pmr::vector<int>& v, int y) {
    return v[static_cast<std::size_t>(y)];
  };
  for (int y = 0; y < rows;) {
    if (at(last, y) < at(first, y)) {
      ++y;
      continue;
    }
    Rect r{at(first, y), y, at(last, y) + 1, y + 1};
    for (++y; y < rows && at(last, y) >= at(first, y); ++y) {
      const Rect row{at(first, y), y, at(last, y) + 1, y + 1};
      const Rect wider{std::min(r.left, row.left), r.top, std::max(r.right, row.right), y + 1};
      if (4 * Area(wider) > 4 * Area(r) + PutBytes(row)) break;
      r = wider;
    }
    out.push_back(r);
  }
  return out;
}

// Works out how to make `tile` from `base` at `shift`. It gives up (cost kNone) as soon as it
// cannot cost less than `limit`.
Derivation Derive(const Tile& tile, const Tile& base, std::size_t base_index, Point shift,
                  std::size_t limit, std::pmr::memory_resource* scratch) {
  Derivation d(scratch);
  d.covered = {std::max(0, -shift.x), std::max(0, -shift.y),
               std::min(tile.width, base.width - shift.x),
               std::min(tile.height, base.height - shift.y)};
  if (d.covered.Empty()) return d;
  // Every pixel the base does not give must be put, so each one costs at least a patch.
  const auto given = [&](int x, int y) {
    return x >= d.covered.left && x < d.covered.right && y >= d.covered.top &&
           y < d.covered.bottom &&
           TilePixel(base, x + shift.x, y + shift.y) == TilePixel(tile, x, y);
  };
  std::size_t least = kCopyBytes + kPutImageHeader;
  for (int y = 0; y < tile.height; ++y)
    for (int x = 0; x < tile.width; ++x)
      if (!given(x, y) && (least += 4) >= limit) return d;
  std::pmr::vector<int> first(static_cast<std::size_t>(tile.height), tile.width, scratch);
  std::pmr::vector<int> last(static_cast<std::size_t>(tile.height), -1, scratch);
  for (int y = 0; y < tile.height; ++y)
    for (int x = 0; x < tile.width; ++x) {
      if (given(x, y)) continue;
      auto& f = first[static_cast<std::size_t>(y)];
      auto& l = last[static_cast<std::size_t>(y)];
      f = std::min(f, x);
      l = std::max(l, x);
    }
  d.patches = Patches(first, last);
  d.cost = kCopyBytes;
  for (const Rect& p : d.patches) d.cost += PutBytes(p);
  d.base = base_index;
  d.shift = shift;
  return d;
}

// Whether `how` gives every pixel of `tile` from `base` and the patches, as the server would.
bool Rebuilds(const Tile& tile, const Tile& base, const TileMaking& how) {
  const Rect& c = how.covered;
  if (c.left < 0 || c.top < 0 || c.right > tile.width || c.bottom > tile.height ||
      c.left + how.shift.x < 0 || c.top + how.shift.y < 0 || c.right + how.shift.x > base.width ||
      c.bottom + how.shift.y > base.height)
    return false;
  for (const Rect& p : how.patches)
    if (p.left < 0 || p.top < 0 || p.right > tile.width || p.bottom > tile.height) return false;
  const auto patched = [&](int x, int y) {
    return std::any_of(how.patches.begin(), how.patches.end(), [&](const Rect& p) {
      return x >= p.left && x < p.right && y >= p.top && y < p.bottom;
    });
  };
  for (int y = 0; y < tile.height; ++y)
    for (int x = 0; x < tile.width; ++x) {
      if (patched(x, y)) continue;
      const bool given = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
      if (!given || TilePixel(base, x + how.shift.x, y + how.shift.y) != TilePixel(tile, x, y))
        return false;
    }
  return true;
}

// Writes the steps that build the atlas. The tile that costs least next goes in next, put whole
// or derived from a tile already in, and each tile it adds may make the others cheaper.
void BuildAtlas(std::span<const Tile> tiles, std::span<const Point> spots, std::vector<Step>& steps,
                int reach, std::pmr::memory_resource* scratch) {
  const std::size_t n = tiles.size();
  std::pmr::vector<Derivation> best(scratch);
  best.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    best.emplace_back().cost = PutBytes({0, 0, tiles[i].width, tiles[i].height});
  }
  std::pmr::vector<bool> made(n, false, scratch);
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t next = kNone;
    for (std::size_t i = 0; i < n; ++i)
      if (!made[i] && (next == kNone || best[i].cost < best[next].cost)) next = i;
    const Tile& tile = tiles[next];
    const Point at = spots[next];
    const Derivation& d = best[next];
    if (d.base == kNone) {
      steps.push_back({Step::Kind::kPut,
                       kAtlas,
                       {at.x, at.y, at.x + tile.width, at.y + tile.height},
                       kAtlas,
                       {},
                       Cutout(tile, {0, 0, tile.width, tile.height})});
    } else {
      const Point from = spots[d.base];
      steps.push_back({Step::Kind::kCopy,
                       kAtlas,
                       d.covered.Offset(at.x, at.y),
                       kAtlas,
                       {from.x + d.covered.left + d.shift.x, from.y + d.covered.top + d.shift.y},
                       {}});
      for (const Rect& p : d.patches)
        steps.push_back(
            {Step::Kind::kPut, kAtlas, p.Offset(at.x, at.y), kAtlas, {}, Cutout(tile, p)});
    }
    made[next] = true;
    for (std::size_t i = 0; i < n; ++i) {
      if (made[i]) continue;
      // The shift of 0 goes first: its cost is mostly low, so it ends the count of the other
      // shifts early.
      for (int ring = 0; ring <= reach; ++ring)
        for (int sy = -ring; sy <= ring; ++sy)
          for (int sx = -ring; sx <= ring; ++sx) {
            if (std::max(std::abs(sx), std::abs(sy)) != ring) continue;
            Derivation c = Derive(tiles[i], tile, next, {sx, sy}, best[i].cost, scratch);
            if (c.cost < best[i].cost) best[i] = std::move(c);
          }
    }
  }
}

// ---- The pictures: cells are copied from pictures built, or from the atlas -----------------

// Each cell of a picture holds a tile, the ground, or nothing (past the picture's edge). Cells
// get numbers so that cells alike in content and size share one number.
constexpr int kOutside = -1;
constexpr int kUnknownGround = -2;  // a ground no picture shows in a cell of that size

class Grids {
 public:
  Grids(const picture_tiles::Split& split, std::span<const PictureView> pictures,
        std::pmr::memory_resource* scratch)
      : columns_(static_cast<int>(split.x.size())),
        rows_(static_cast<int>(split.y.size())),
        x_(split.x),
        y_(split.y),
        pictures_(pictures),
        memory_(scratch),
        cells_(scratch),
        ground_cells_(scratch),
        tile_of_(scratch) {
    std::pmr::map<std::tuple<long, int, int>, int> numbers(scratch);
    cells_.resize(pictures.size());
    for (std::size_t p = 0; p < pictures.size(); ++p) {
      std::pmr::vector<int>& cells = cells_[p];
      cells.assign(Count(), kOutside);
      std::pmr::vector<long> tile(Count(), -1, scratch);
      if (split.pictures[p])
        for (const picture_tiles::Placement& at : *split.pictures[p]) {
          const auto cx = std::lower_bound(x_.begin(), x_.end(), at.x) - x_.begin();
          const auto cy = std::lower_bound(y_.begin(), y_.end(), at.y) - y_.begin();
          tile[Index(static_cast<int>(cx), static_cast<int>(cy))] = static_cast<long>(at.tile);
        }
      for (int cy = 0; cy < rows_; ++cy)
        for (int cx = 0; cx < columns_; ++cx) {
          const Rect r = CellArea(p, cx, cy, cx + 1, cy + 1);
          if (r.Empty()) continue;
          const auto key = std::make_tuple(tile[Index(cx, cy)], r.Width(), r.Height());
          cells[Index(cx, cy)] =
              numbers.try_emplace(key, static_cast<int>(numbers.size())).first->second;
        }
    }
    tile_of_.assign(numbers.size(), -1);
    for (const auto& [key, number] : numbers)
      tile_of_[static_cast<std::size_t>(number)] = std::get<0>(key);
    // A picture that starts filled with the ground holds the ground of each cell's size.
    ground_cells_.resize(pictures.size());
    for (std::size_t p = 0; p < pictures.size(); ++p) {
      ground_cells_[p] = cells_[p];
      for (int cy = 0; cy < rows_; ++cy)
        for (int cx = 0; cx < columns_; ++cx) {
          const Rect r = CellArea(p, cx, cy, cx + 1, cy + 1);
          if (r.Empty()) continue;
          const auto found = numbers.find(std::make_tuple(-1L, r.Width(), r.Height()));
          ground_cells_[p][Index(cx, cy)] = found == numbers.end() ? kUnknownGround : found->second;
        }
    }
  }

  std::pmr::memory_resource* Memory() const { return memory_; }
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  std::size_t Count() const {
    return static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_);
  }
  std::size_t Index(int cx, int cy) const {
    return static_cast<std::size_t>(cy) * static_cast<std::size_t>(columns_) +
           static_cast<std::size_t>(cx);
  }
  const std::pmr::vector<int>& Cells(std::size_t picture) const { return cells_[picture]; }
  const std::pmr::vector<int>& GroundCells(std::size_t picture) const {
    return ground_cells_[picture];
  }
  // The tile that a cell number stands for; negative for the ground.
  long TileOf(int cell) const { return tile_of_[static_cast<std::size_t>(cell)]; }

  // The pixels that cells [cx0, cx1) x [cy0, cy1) cover, clipped to the picture.
  Rect CellArea(std::size_t picture, int cx0, int cy0, int cx1, int cy1) const {
    const int w = pictures_[picture].Width(), h = pictures_[picture].Height();
    const auto start = [](const picture_tiles::Cuts& cuts, int i, int size) {
      return std::min(cuts[static_cast<std::size_t>(i)], size);
    };
    const auto end = [&](const picture_tiles::Cuts& cuts, int i, int size) {
      return i < static_cast<int>(cuts.size()) ? start(cuts, i, size) : size;
    };
    return {start(x_, cx0, w), start(y_, cy0, h), end(x_, cx1, w), end(y_, cy1, h)};
  }

 private:
  int columns_, rows_;
  const picture_tiles::Cuts& x_;
  const picture_tiles::Cuts& y_;
  std::span<const PictureView> pictures_;
  std::pmr::memory_resource* memory_;
  std::pmr::vector<std::pmr::vector<int>> cells_, ground_cells_;
  std::pmr::vector<long> tile_of_;
};

// A rectangle of cells, [x0, x1) x [y0, y1), to be copied from picture `source` (dx, dy) cells
// away; `gain` counts the cells in it that were wrong before the copy.
struct CellCopy {
  std::size_t gain = 0;
  std::size_t source = 0;
  int dx = 0, dy = 0;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Finds the rectangle whose cells all match and that covers the most needed cells, and keeps it
// in `best` if it gains more than `best` does.
void BestRectangle(const Grids& g, const std::pmr::vector<char>& match,
                   const std::pmr::vector<char>& need, std::size_t source, int dx, int dy,
                   CellCopy& best) {
  const int columns = g.Columns(), rows = g.Rows();
  std::pmr::vector<char> all(static_cast<std::size_t>(rows), g.Memory());
  std::pmr::vector<std::size_t> needed(static_cast<std::size_t>(rows), g.Memory());
  for (int x0 = 0; x0 < columns; ++x0) {
    std::fill(all.begin(), all.end(), 1);
    std::fill(needed.begin(), needed.end(), 0);
    for (int x1 = x0; x1 < columns; ++x1) {
      std::size_t run = 0;
      int top = 0;
      for (int y = 0; y < rows; ++y) {
        const std::size_t c = g.Index(x1, y);
        const auto row = static_cast<std::size_t>(y);
        all[row] = static_cast<char>(all[row] && match[c]);
        needed[row] += static_cast<std::size_t>(need[c]);
        if (!all[row]) {
          run = 0;
          top = y + 1;
          continue;
        }
        run += needed[row];
        if (run > best.gain) best = {run, source, dx, dy, x0, top, x1 + 1, y + 1};
      }
    }
  }
}

// An offset (dx, dy) at which a picture gives at least two cells of another, and those cells.
struct Source {
  std::size_t picture;
  int dx, dy;
  std::pmr::vector<std::size_t> cells;
};

// Lists every offset at which `source` (the cells of picture `picture`) gives cells of
// `target`. It finds them from the pairs of alike cells instead of trying every offset; with
// `moved`, it leaves out the offset 0 (a picture copied onto itself in place gives nothing).
std::pmr::vector<Source> Offsets(const Grids& g, const std::pmr::vector<int>& target,
                                 const std::pmr::vector<int>& source, std::size_t picture,
                                 bool moved) {
  const auto columns = static_cast<std::size_t>(g.Columns());
  // Where each cell number stands in the source.
  std::pmr::map<int, std::pmr::vector<std::size_t>> where(g.Memory());
  for (std::size_t c = 0; c < source.size(); ++c)
    if (source[c] >= 0) where[source[c]].push_back(c);
  std::pmr::map<std::pair<int, int>, std::pmr::vector<std::size_t>> by_offset(g.Memory());
  for (std::size_t c = 0; c < target.size(); ++c) {
    if (target[c] < 0) continue;
    const auto alike = where.find(target[c]);
    if (alike == where.end()) continue;
    for (const std::size_t from : alike->second) {
      const int dx = static_cast<int>(from % columns) - static_cast<int>(c % columns);
      const int dy = static_cast<int>(from / columns) - static_cast<int>(c / columns);
      if (moved && dx == 0 && dy == 0) continue;
      by_offset[{dy, dx}].push_back(c);
    }
  }
  std::pmr::vector<Source> out(g.Memory());
  for (auto& [offset, cells] : by_offset)
    if (cells.size() >= 2) out.push_back({picture, offset.second, offset.first, std::move(cells)});
  return out;
}

std::size_t Differing(const std::pmr::vector<int>& a, const std::pmr::vector<int>& b) {
  std::size_t n = 0;
  for (std::size_t c = 0; c < a.size(); ++c) n += a[c] != b[c];
  return n;
}

class PictureBuilder {
 public:
  PictureBuilder(const Grids& g, std::span<const PictureView> pictures,
                 std::span<const Point> tile_spots, std::vector<Step>& steps)
      : g_(g), pictures_(pictures), tile_spots_(tile_spots), steps_(steps), built_(g.Memory()) {}

  // Builds the pictures marked in `wanted`. Each time it builds the one that differs least from
  // a picture already built (or from the ground), since that one costs the fewest steps.
  void BuildAll(const std::vector<bool>& wanted) {
    const std::size_t n = pictures_.size();
    std::pmr::vector<std::size_t> nearest(n, kNone, g_.Memory());
    for (std::size_t p = 0; p < n; ++p)
      if (wanted[p]) nearest[p] = Differing(g_.Cells(p), g_.GroundCells(p));
    for (;;) {
      std::size_t next = kNone;
      for (std::size_t p = 0; p < n; ++p)
        if (wanted[p] && !IsBuilt(p) && (next == kNone || nearest[p] < nearest[next])) next = p;
      if (next == kNone) return;
      Build(next);
      for (std::size_t p = 0; p < n; ++p)
        if (wanted[p] && !IsBuilt(p) && SameSize(p, next))
          nearest[p] = std::min(nearest[p], Differing(g_.Cells(p), g_.Cells(next)));
    }
  }

 private:
  bool IsBuilt(std::size_t p) const {
    return std::find(built_.begin(), built_.end(), p) != built_.end();
  }
  bool SameSize(std::size_t a, std::size_t b) const {
    return pictures_[a].Width() == pictures_[b].Width() &&
           pictures_[a].Height() == pictures_[b].Height();
  }

  void Build(std::size_t p) {
    const std::pmr::vector<int>& target = g_.Cells(p);
    const Rect whole{0, 0, pictures_[p].Width(), pictures_[p].Height()};
    // The picture starts filled with the ground, or as a copy of the most alike picture of its
    // size when one is built.
    std::size_t base = kNone, least = Differing(target, g_.GroundCells(p));
    for (const std::size_t s : built_)
      if (SameSize(p, s) && Differing(target, g_.Cells(s)) < least)
        base = s, least = Differing(target, g_.Cells(s));
    const std::pmr::vector<int>& now = base == kNone ? g_.GroundCells(p) : g_.Cells(base);
    if (base == kNone)
      steps_.push_back({Step::Kind::kFill, kFirstPicture + p, whole, kAtlas, {}, {}});
    else
      steps_.push_back(
          {Step::Kind::kCopy, kFirstPicture + p, whole, kFirstPicture + base, {0, 0}, {}});
    std::pmr::vector<char> need(g_.Count(), g_.Memory());
    for (std::size_t c = 0; c < need.size(); ++c) need[c] = static_cast<char>(now[c] != target[c]);

    if (g_.Count() <= kMostCells) CopyRectangles(p, need);

    // Each cell still wrong gets its tile from the atlas, or the ground.
    for (int cy = 0; cy < g_.Rows(); ++cy)
      for (int cx = 0; cx < g_.Columns(); ++cx) {
        const std::size_t c = g_.Index(cx, cy);
        if (!need[c]) continue;
        const Rect area = g_.CellArea(p, cx, cy, cx + 1, cy + 1);
        const long tile = g_.TileOf(target[c]);
        if (tile < 0)
          steps_.push_back({Step::Kind::kFill, kFirstPicture + p, area, kAtlas, {}, {}});
        else
          steps_.push_back({Step::Kind::kCopy,
                            kFirstPicture + p,
                            area,
                            kAtlas,
                            tile_spots_[static_cast<std::size_t>(tile)],
                            {}});
      }
    built_.push_back(p);
  }

  // Copies rectangles of cells from the pictures built and from this picture itself. The copy
  // that sets the most wrong cells goes first, and copying stops once no copy sets more than
  // one cell: a single cell costs no more from the atlas.
  void CopyRectangles(std::size_t p, std::pmr::vector<char>& need) {
    const std::pmr::vector<int>& target = g_.Cells(p);
    const int columns = g_.Columns();
    // The offsets at which the pictures built give at least two cells, and those at which this
    // picture gives its own cells once they are right.
    std::pmr::vector<Source> sources(g_.Memory());
    for (const std::size_t s : built_) {
      std::pmr::vector<Source> more = Offsets(g_, target, g_.Cells(s), s, false);
      std::move(more.begin(), more.end(), std::back_inserter(sources));
    }
    const std::pmr::vector<Source> own = Offsets(g_, target, target, p, true);
    std::pmr::vector<char> match(g_.Count(), g_.Memory());
    const auto from = [&](const Source& s, std::size_t c) {
      return c + static_cast<std::size_t>(s.dy * columns + s.dx);
    };
    for (;;) {
      CellCopy best{1};
      for (const Source& source : sources) {
        std::size_t bound = 0;
        for (const std::size_t c : source.cells) bound += static_cast<std::size_t>(need[c]);
        if (bound <= best.gain) continue;
        std::fill(match.begin(), match.end(), 0);
        for (const std::size_t c : source.cells) match[c] = 1;
        BestRectangle(g_, match, need, source.picture, source.dx, source.dy, best);
      }
      for (const Source& source : own) {
        std::size_t bound = 0;
        for (const std::size_t c : source.cells)
          bound += static_cast<std::size_t>(need[c] && !need[from(source, c)]);
        if (bound <= best.gain) continue;
        std::fill(match.begin(), match.end(), 0);
        for (const std::size_t c : source.cells)
          match[c] = static_cast<char>(!need[from(source, c)]);
        BestRectangle(g_, match, need, p, source.dx, source.dy, best);
      }
      if (best.gain < 2) return;
      const Rect area = g_.CellArea(p, best.x0, best.y0, best.x1, best.y1);
      const Rect from = g_.CellArea(best.source, best.x0 + best.dx, best.y0 + best.dy,
                                    best.x1 + best.dx, best.y1 + best.dy);
      steps_.push_back({Step::Kind::kCopy,
                        kFirstPicture + p,
                        area,
                        kFirstPicture + best.source,
                        {from.left, from.top},
                        {}});
      for (int cy = best.y0; cy < best.y1; ++cy)
        for (int cx = best.x0; cx < best.x1; ++cx) {
          need[g_.Index(cx, cy)] = 0;
        }
    }
  }

  const Grids& g_;
  std::span<const PictureView> pictures_;
  std::span<const Point> tile_spots_;
  std::vector<Step>& steps_;
  std::pmr::vector<std::size_t> built_;
};

// A surface as the steps leave it, in scratch memory; empty where the plan makes none.
struct Drawn {
  Drawn(int w, int h, std::pmr::memory_resource* scratch)
      : width(w),
        height(h),
        bytes(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, scratch) {}
  int width, height;
  std::pmr::vector<std::uint8_t> bytes;
  std::uint8_t* Row(int y) {
    return bytes.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4;
  }
  bool Empty() const { return bytes.empty(); }
  bool Within(const Rect& r) const {
    return r.left >= 0 && r.top >= 0 && r.left <= r.right && r.top <= r.bottom &&
           r.right <= width && r.bottom <= height;
  }
  void Fill(const Rect& r, Rgb color) {
    const std::uint8_t pixel[4] = {color.b, color.g, color.r, 255};
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        std::memcpy(Row(y) + 4 * static_cast<std::size_t>(x), pixel, 4);
  }
};

// Runs the plan's steps on surfaces in memory: the atlas first, then picture i as 1 + i. It
// gives nothing where a step reaches outside its surfaces.
std::optional<std::pmr::vector<Drawn>> RunOn(const Plan& plan,
                                             std::span<const PictureView> pictures,
                                             std::pmr::memory_resource* scratch) {
  std::pmr::vector<Drawn> out(scratch);
  out.reserve(pictures.size() + 1);
  // Pixels that no step writes keep a colour that is not the ground, so the check sees them.
  const Rgb unwritten{static_cast<std::uint8_t>(plan.ground.r ^ 0x5A),
                      static_cast<std::uint8_t>(plan.ground.g ^ 0xA5),
                      static_cast<std::uint8_t>(plan.ground.b ^ 0x3C)};
  const bool atlas = plan.atlas_width > 0 && plan.atlas_height > 0;
  out.emplace_back(atlas ? plan.atlas_width : 0, atlas ? plan.atlas_height : 0, scratch);
  for (std::size_t p = 0; p < pictures.size(); ++p) {
    const bool built = p < plan.built.size() && plan.built[p];
    out.emplace_back(built ? pictures[p].Width() : 0, built ? pictures[p].Height() : 0, scratch);
  }
  for (Drawn& d : out) d.Fill({0, 0, d.width, d.height}, unwritten);
  const auto surface = [&](std::size_t which) -> Drawn* {
    return which < out.size() && !out[which].Empty() ? &out[which] : nullptr;
  };
  std::pmr::vector<std::uint8_t> band(scratch);
  for (const Step& step : plan.steps) {
    Drawn* target = surface(step.target);
    if (target == nullptr || !target->Within(step.area)) return std::nullopt;
    const auto row_bytes = static_cast<std::size_t>(step.area.Width()) * 4;
    const auto left = static_cast<std::size_t>(step.area.left) * 4;
    switch (step.kind) {
      case Step::Kind::kFill:
        target->Fill(step.area, plan.ground);
        break;
      case Step::Kind::kCopy: {
        Drawn* source = surface(step.source);
        const Rect from{step.from.x, step.from.y, step.from.x + step.area.Width(),
                        step.from.y + step.area.Height()};
        if (source == nullptr || !source->Within(from)) return std::nullopt;
        // The server reads the whole source before it writes any of it, so an overlapping copy
        // does the same here.
        band.resize(row_bytes * static_cast<std::size_t>(step.area.Height()));
        for (int y = 0; y < step.area.Height(); ++y)
          std::memcpy(band.data() + row_bytes * static_cast<std::size_t>(y),
                      source->Row(from.top + y) + static_cast<std::size_t>(from.left) * 4,
                      row_bytes);
        for (int y = 0; y < step.area.Height(); ++y)
          std::memcpy(target->Row(step.area.top + y) + left,
                      band.data() + row_bytes * static_cast<std::size_t>(y), row_bytes);
        break;
      }
      case Step::Kind::kPut:
        if (step.pixels.Width() != step.area.Width() || step.pixels.Height() != step.area.Height())
          return std::nullopt;
        for (int y = 0; y < step.area.Height(); ++y)
          std::memcpy(target->Row(step.area.top + y) + left, step.pixels.Row(y).data(), row_bytes);
        break;
    }
  }
  return out;
}

}  // namespace

Packing PackTiles(std::span<const Tile> tiles) {
  Packing packing;
  if (tiles.empty()) return packing;
  std::vector<std::size_t> order;
  std::size_t area = 0;
  int widest = 0;
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    order.push_back(i);
    area += static_cast<std::size_t>(tiles[i].width) * static_cast<std::size_t>(tiles[i].height);
    widest = std::max(widest, tiles[i].width);
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return tiles[a].height != tiles[b].height ? tiles[a].height > tiles[b].height
                                              : tiles[a].width > tiles[b].width;
  });
  const auto pack = [&](int width, std::vector<Point>* spots) {
    int x = 0, y = 0, shelf = 0;
    for (const std::size_t i : order) {
      if (x + tiles[i].width > width) x = 0, y += shelf, shelf = 0;
      if (spots) (*spots)[i] = {x, y};
      x += tiles[i].width;
      shelf = std::max(shelf, tiles[i].height);
    }
    return y + shelf;
  };
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(area))));
  int width = widest;
  std::size_t least = SIZE_MAX;
  for (int w = widest; w <= std::min(0x7FFF, std::max(widest, 2 * side)); ++w) {
    const int h = pack(w, nullptr);
    const auto size = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    if (h <= 0x7FFF && size < least) least = size, width = w;
  }
  packing.spots.resize(tiles.size());
  packing.width = width;
  packing.height = pack(width, &packing.spots);
  return packing;
}

std::vector<TileMaking> MakeFromTiles(std::span<const Tile> made, std::span<const Tile> added,
                                      int reach, std::pmr::memory_resource* scratch) {
  std::vector<TileMaking> out;
  out.reserve(added.size());
  for (const Tile& tile : added) {
    Derivation best(scratch);
    best.cost = PutBytes({0, 0, tile.width, tile.height});
    for (std::size_t b = 0; b < made.size(); ++b) {
      const Tile& base = made[b];
      // A base much smaller than the tile gives it little, and trying it costs the same.
      if (2 * base.width < tile.width || 2 * base.height < tile.height) continue;
      for (int ring = 0; ring <= reach; ++ring)
        for (int sy = -ring; sy <= ring; ++sy)
          for (int sx = -ring; sx <= ring; ++sx) {
            if (std::max(std::abs(sx), std::abs(sy)) != ring) continue;
            Derivation c = Derive(tile, base, b, {sx, sy}, best.cost, scratch);
            if (c.cost < best.cost) best = std::move(c);
          }
    }
    TileMaking making;
    if (best.base != kNone) {
      making.base = best.base;
      making.shift = best.shift;
      making.covered = best.covered;
      making.patches.assign(best.patches.begin(), best.patches.end());
      if (!Rebuilds(tile, made[best.base], making)) making = {};
    }
    out.push_back(std::move(making));
  }
  return out;
}

std::size_t MakingBytes(const TileMaking& making, const Tile& tile) {
  if (making.base == kNoBase) return PutBytes({0, 0, tile.width, tile.height});
  std::size_t bytes = kCopyBytes;
  for (const Rect& p : making.patches) bytes += PutBytes(p);
  return bytes;
}

Plan PlanPictures(const picture_tiles::Split& split, std::span<const PictureView> pictures,
                  std::pmr::memory_resource* scratch, int reach) {
  Plan plan;
  plan.ground = split.ground;
  plan.built.assign(pictures.size(), false);
  bool any = false;
  for (std::size_t p = 0; p < pictures.size() && p < split.pictures.size(); ++p)
    any |= plan.built[p] = split.pictures[p].has_value();
  if (!any) return plan;
  Packing packing = PackTiles(split.tiles);
  plan.atlas_width = packing.width;
  plan.atlas_height = packing.height;
  plan.tile_spots = std::move(packing.spots);
  BuildAtlas(split.tiles, plan.tile_spots, plan.steps, reach, scratch);
  {
    const Grids grids(split, pictures, scratch);
    PictureBuilder(grids, pictures, plan.tile_spots, plan.steps).BuildAll(plan.built);
  }
  std::optional<std::pmr::vector<Drawn>> made = RunOn(plan, pictures, scratch);
  // Tiles added later may be made from the atlas's, so every tile there is checked too.
  bool atlas_right = made.has_value();
  for (std::size_t t = 0; atlas_right && t < split.tiles.size(); ++t) {
    const Tile& tile = split.tiles[t];
    const Point at = plan.tile_spots[t];
    Drawn& atlas = (*made)[kAtlas];
    const auto row = static_cast<std::size_t>(tile.width) * 4;
    for (int y = 0; atlas_right && y < tile.height; ++y)
      atlas_right = std::memcmp(atlas.Row(at.y + y) + static_cast<std::size_t>(at.x) * 4,
                                tile.bgra.data() + row * static_cast<std::size_t>(y), row) == 0;
  }
  for (std::size_t p = 0; p < pictures.size(); ++p)
    if (plan.built[p] && (!atlas_right || !std::ranges::equal((*made)[kFirstPicture + p].bytes,
                                                              pictures[p].Bytes()))) {
      Plan whole;
      whole.ground = split.ground;
      whole.built.assign(pictures.size(), false);
      return whole;
    }
  return plan;
}

Surfaces Run(const Plan& plan, std::span<const PictureView> pictures) {
  const std::optional<std::pmr::vector<Drawn>> made =
      RunOn(plan, pictures, std::pmr::get_default_resource());
  if (!made) return {};
  const auto bitmap = [](const Drawn& d) {
    return d.Empty() ? Bitmap32() : Bitmap32(d.width, d.height, d.bytes);
  };
  Surfaces out;
  out.atlas = bitmap(made->front());
  for (std::size_t p = 0; p < pictures.size(); ++p)
    out.pictures.push_back(bitmap((*made)[kFirstPicture + p]));
  return out;
}

std::size_t PlanBytes(const Plan& plan, std::span<const PictureView> pictures) {
  std::size_t bytes = 0;
  for (const Step& step : plan.steps) switch (step.kind) {
      case Step::Kind::kFill:
        bytes += kFillBytes;
        break;
      case Step::Kind::kCopy:
        bytes += kCopyBytes;
        break;
      case Step::Kind::kPut:
        bytes += PutBytes(step.area);
        break;
    }
  for (std::size_t p = 0; p < pictures.size(); ++p)
    if (p >= plan.built.size() || !plan.built[p])
      bytes += PutBytes({0, 0, pictures[p].Width(), pictures[p].Height()});
  return bytes;
}

}  // namespace picture_plan
