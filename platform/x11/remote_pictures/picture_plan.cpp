#include "platform/x11/remote_pictures/picture_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <tuple>

namespace picture_plan {

namespace {

using picture_tiles::Tile;

// How far a tile may lie from the one it is copied from: alike tiles are alike in place.
constexpr int kMostShift = 2;
// Grids of more cells are built without copies between pictures: the search would take long.
constexpr std::size_t kMostCells = 4096;
constexpr std::size_t kNone = SIZE_MAX;

std::size_t Area(const TRect& r) {
  return static_cast<std::size_t>(r.Width()) * static_cast<std::size_t>(r.Height());
}

std::size_t PutBytes(const TRect& r) {
  return kPutHeader + 4 * Area(r);
}

std::uint32_t PixelAt(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint32_t TilePixel(const Tile& tile, int x, int y) {
  return PixelAt(tile.bgra.data() +
                 (static_cast<std::size_t>(y) * static_cast<std::size_t>(tile.width) +
                  static_cast<std::size_t>(x)) *
                     4);
}

Bitmap32 Cutout(const Tile& tile, const TRect& r) {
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

// ---- The atlas: each tile a copy of a like one, mended -------------------------------------

// A tile made as a copy of tile `base`, whose pixel (x + shift.x, y + shift.y) gives the tile's
// (x, y) where both have it, with the pixels that differ or that the base lacks put in.
struct Derivation {
  std::size_t cost = kNone;
  std::size_t base = kNone;  // kNone: the tile is put whole
  TPoint shift;
  TRect covered;               // of the tile, what the base gives
  std::vector<TRect> patches;  // of the tile
};

// Rectangles over the marked pixels, given per row as [first, last] (none where last < first):
// a run of marked rows is one rectangle, cut where going on costs more than starting anew.
std::vector<TRect> Patches(const std::vector<int>& first, const std::vector<int>& last) {
  std::vector<TRect> out;
  const int rows = static_cast<int>(first.size());
  const auto at = [](const std::vector<int>& v, int y) { return v[static_cast<std::size_t>(y)]; };
  for (int y = 0; y < rows;) {
    if (at(last, y) < at(first, y)) {
      ++y;
      continue;
    }
    TRect r{at(first, y), y, at(last, y) + 1, y + 1};
    for (++y; y < rows && at(last, y) >= at(first, y); ++y) {
      const TRect row{at(first, y), y, at(last, y) + 1, y + 1};
      const TRect wider{std::min(r.left, row.left), r.top, std::max(r.right, row.right), y + 1};
      if (4 * Area(wider) > 4 * Area(r) + PutBytes(row)) break;
      r = wider;
    }
    out.push_back(r);
  }
  return out;
}

// The derivation from `base` at `shift`, where it may cost less than `limit`.
Derivation Derive(const Tile& tile, const Tile& base, std::size_t base_index, TPoint shift,
                  std::size_t limit) {
  Derivation d;
  d.covered = {std::max(0, -shift.x), std::max(0, -shift.y),
               std::min(tile.width, base.width - shift.x),
               std::min(tile.height, base.height - shift.y)};
  if (d.covered.Empty()) return d;
  // Each pixel not given is put, in one patch at least.
  const auto given = [&](int x, int y) {
    return x >= d.covered.left && x < d.covered.right && y >= d.covered.top &&
           y < d.covered.bottom &&
           TilePixel(base, x + shift.x, y + shift.y) == TilePixel(tile, x, y);
  };
  std::size_t least = kCopyBytes + kPutHeader;
  for (int y = 0; y < tile.height; ++y)
    for (int x = 0; x < tile.width; ++x)
      if (!given(x, y) && (least += 4) >= limit) return d;
  std::vector<int> first(static_cast<std::size_t>(tile.height), tile.width);
  std::vector<int> last(static_cast<std::size_t>(tile.height), -1);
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
  for (const TRect& p : d.patches) d.cost += PutBytes(p);
  d.base = base_index;
  d.shift = shift;
  return d;
}

// The atlas's steps: the tiles in the order that costs least next, each put whole or derived
// from one already in.
void BuildAtlas(std::span<const Tile> tiles, std::span<const TPoint> spots,
                std::vector<Step>& steps) {
  const std::size_t n = tiles.size();
  std::vector<Derivation> best(n);
  for (std::size_t i = 0; i < n; ++i)
    best[i].cost = PutBytes({0, 0, tiles[i].width, tiles[i].height});
  std::vector<bool> made(n, false);
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t next = kNone;
    for (std::size_t i = 0; i < n; ++i)
      if (!made[i] && (next == kNone || best[i].cost < best[next].cost)) next = i;
    const Tile& tile = tiles[next];
    const TPoint at = spots[next];
    const Derivation& d = best[next];
    if (d.base == kNone) {
      steps.push_back({Step::Kind::kPut,
                       kAtlas,
                       {at.x, at.y, at.x + tile.width, at.y + tile.height},
                       kAtlas,
                       {},
                       Cutout(tile, {0, 0, tile.width, tile.height})});
    } else {
      const TPoint from = spots[d.base];
      steps.push_back({Step::Kind::kCopy,
                       kAtlas,
                       d.covered.Offset(at.x, at.y),
                       kAtlas,
                       {from.x + d.covered.left + d.shift.x, from.y + d.covered.top + d.shift.y},
                       {}});
      for (const TRect& p : d.patches)
        steps.push_back(
            {Step::Kind::kPut, kAtlas, p.Offset(at.x, at.y), kAtlas, {}, Cutout(tile, p)});
    }
    made[next] = true;
    for (std::size_t i = 0; i < n; ++i) {
      if (made[i]) continue;
      // In place first: its cost, mostly low, ends the others' count early.
      for (int ring = 0; ring <= kMostShift; ++ring)
        for (int sy = -ring; sy <= ring; ++sy)
          for (int sx = -ring; sx <= ring; ++sx) {
            if (std::max(std::abs(sx), std::abs(sy)) != ring) continue;
            Derivation c = Derive(tiles[i], tile, next, {sx, sy}, best[i].cost);
            if (c.cost < best[i].cost) best[i] = std::move(c);
          }
    }
  }
}

// ---- The pictures: cells copied from pictures built, or from the atlas ---------------------

// What a cell of a picture holds: a tile, the ground, or nothing (past the picture's edge);
// numbered so that cells alike in content and size have one number.
constexpr int kOutside = -1;
constexpr int kUnknownGround = -2;  // a ground no picture shows in a cell of that size

class Grids {
 public:
  Grids(const picture_tiles::Split& split, std::span<const PictureView> pictures)
      : columns_(static_cast<int>(split.x.size())),
        rows_(static_cast<int>(split.y.size())),
        x_(split.x),
        y_(split.y),
        pictures_(pictures) {
    std::map<std::tuple<long, int, int>, int> numbers;
    cells_.resize(pictures.size());
    for (std::size_t p = 0; p < pictures.size(); ++p) {
      std::vector<int>& cells = cells_[p];
      cells.assign(Count(), kOutside);
      std::vector<long> tile(Count(), -1);
      if (split.pictures[p])
        for (const picture_tiles::Placement& at : *split.pictures[p]) {
          const auto cx = std::lower_bound(x_.begin(), x_.end(), at.x) - x_.begin();
          const auto cy = std::lower_bound(y_.begin(), y_.end(), at.y) - y_.begin();
          tile[Index(static_cast<int>(cx), static_cast<int>(cy))] = static_cast<long>(at.tile);
        }
      for (int cy = 0; cy < rows_; ++cy)
        for (int cx = 0; cx < columns_; ++cx) {
          const TRect r = Rect(p, cx, cy, cx + 1, cy + 1);
          if (r.Empty()) continue;
          const auto key = std::make_tuple(tile[Index(cx, cy)], r.Width(), r.Height());
          cells[Index(cx, cy)] =
              numbers.try_emplace(key, static_cast<int>(numbers.size())).first->second;
        }
    }
    tile_of_.assign(numbers.size(), -1);
    for (const auto& [key, number] : numbers)
      tile_of_[static_cast<std::size_t>(number)] = std::get<0>(key);
    // The ground of each cell's size, for a picture that starts filled with it.
    ground_cells_.resize(pictures.size());
    for (std::size_t p = 0; p < pictures.size(); ++p) {
      ground_cells_[p] = cells_[p];
      for (int cy = 0; cy < rows_; ++cy)
        for (int cx = 0; cx < columns_; ++cx) {
          const TRect r = Rect(p, cx, cy, cx + 1, cy + 1);
          if (r.Empty()) continue;
          const auto found = numbers.find(std::make_tuple(-1L, r.Width(), r.Height()));
          ground_cells_[p][Index(cx, cy)] = found == numbers.end() ? kUnknownGround : found->second;
        }
    }
  }

  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  std::size_t Count() const {
    return static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_);
  }
  std::size_t Index(int cx, int cy) const {
    return static_cast<std::size_t>(cy) * static_cast<std::size_t>(columns_) +
           static_cast<std::size_t>(cx);
  }
  const std::vector<int>& Cells(std::size_t picture) const { return cells_[picture]; }
  const std::vector<int>& GroundCells(std::size_t picture) const { return ground_cells_[picture]; }
  // The tile a cell holds; negative for the ground.
  long TileOf(int cell) const { return tile_of_[static_cast<std::size_t>(cell)]; }

  // The pixels of cells [cx0, cx1) x [cy0, cy1) of the picture, clipped to it.
  TRect Rect(std::size_t picture, int cx0, int cy0, int cx1, int cy1) const {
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
  std::vector<std::vector<int>> cells_, ground_cells_;
  std::vector<long> tile_of_;
};

// A rectangle of cells, [x0, x1) x [y0, y1), copied from picture `source` (dx, dy) cells away;
// `gain` is how many of its cells were wrong before.
struct CellCopy {
  std::size_t gain = 0;
  std::size_t source = 0;
  int dx = 0, dy = 0;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The rectangle of the most needed cells whose cells all match, if it gains more than `best`.
void BestRectangle(const Grids& g, const std::vector<char>& match, const std::vector<char>& need,
                   std::size_t source, int dx, int dy, CellCopy& best) {
  const int columns = g.Columns(), rows = g.Rows();
  std::vector<char> all(static_cast<std::size_t>(rows));
  std::vector<std::size_t> needed(static_cast<std::size_t>(rows));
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

// Where a picture gives at least two cells of another, (dx, dy) cells away: those cells.
struct Source {
  std::size_t picture;
  int dx, dy;
  std::vector<std::size_t> cells;
};

// Every such place of `source` (picture `picture`'s cells) for `target`'s cells, found from the
// pairs of cells alike rather than by trying every offset; with `moved`, not in place.
std::vector<Source> Offsets(const Grids& g, const std::vector<int>& target,
                            const std::vector<int>& source, std::size_t picture, bool moved) {
  const auto columns = static_cast<std::size_t>(g.Columns());
  std::map<int, std::vector<std::size_t>> where;  // the source's cells by what they hold
  for (std::size_t c = 0; c < source.size(); ++c)
    if (source[c] >= 0) where[source[c]].push_back(c);
  std::map<std::pair<int, int>, std::vector<std::size_t>> by_offset;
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
  std::vector<Source> out;
  for (auto& [offset, cells] : by_offset)
    if (cells.size() >= 2) out.push_back({picture, offset.second, offset.first, std::move(cells)});
  return out;
}

std::size_t Differing(const std::vector<int>& a, const std::vector<int>& b) {
  std::size_t n = 0;
  for (std::size_t c = 0; c < a.size(); ++c) n += a[c] != b[c];
  return n;
}

class PictureBuilder {
 public:
  PictureBuilder(const Grids& g, std::span<const PictureView> pictures,
                 std::span<const TPoint> tile_spots, std::vector<Step>& steps)
      : g_(g), pictures_(pictures), tile_spots_(tile_spots), steps_(steps) {}

  // The pictures marked, the one nearest to those built (or to the ground) next.
  void BuildAll(const std::vector<bool>& wanted) {
    const std::size_t n = pictures_.size();
    std::vector<std::size_t> nearest(n, kNone);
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
    const std::vector<int>& target = g_.Cells(p);
    const TRect whole{0, 0, pictures_[p].Width(), pictures_[p].Height()};
    // Started from the ground, or as a copy of the most alike picture of its size.
    std::size_t base = kNone, least = Differing(target, g_.GroundCells(p));
    for (const std::size_t s : built_)
      if (SameSize(p, s) && Differing(target, g_.Cells(s)) < least)
        base = s, least = Differing(target, g_.Cells(s));
    const std::vector<int>& now = base == kNone ? g_.GroundCells(p) : g_.Cells(base);
    if (base == kNone)
      steps_.push_back({Step::Kind::kFill, kFirstPicture + p, whole, kAtlas, {}, {}});
    else
      steps_.push_back(
          {Step::Kind::kCopy, kFirstPicture + p, whole, kFirstPicture + base, {0, 0}, {}});
    std::vector<char> need(g_.Count());
    for (std::size_t c = 0; c < need.size(); ++c) need[c] = static_cast<char>(now[c] != target[c]);

    if (g_.Count() <= kMostCells) CopyRectangles(p, need);

    // What is left, cell by cell: a tile from the atlas, or the ground.
    for (int cy = 0; cy < g_.Rows(); ++cy)
      for (int cx = 0; cx < g_.Columns(); ++cx) {
        const std::size_t c = g_.Index(cx, cy);
        if (!need[c]) continue;
        const TRect area = g_.Rect(p, cx, cy, cx + 1, cy + 1);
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

  // Rectangles of cells copied from the pictures built and from this one, the one that sets
  // the most wrong cells first, while one sets more than one.
  void CopyRectangles(std::size_t p, std::vector<char>& need) {
    const std::vector<int>& target = g_.Cells(p);
    const int columns = g_.Columns();
    // Where the pictures built give at least two cells, and where this one does once they are
    // right.
    std::vector<Source> sources;
    for (const std::size_t s : built_) {
      std::vector<Source> more = Offsets(g_, target, g_.Cells(s), s, false);
      std::move(more.begin(), more.end(), std::back_inserter(sources));
    }
    const std::vector<Source> own = Offsets(g_, target, target, p, true);
    std::vector<char> match(g_.Count());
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
      const TRect area = g_.Rect(p, best.x0, best.y0, best.x1, best.y1);
      const TRect from = g_.Rect(best.source, best.x0 + best.dx, best.y0 + best.dy,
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
  std::span<const TPoint> tile_spots_;
  std::vector<Step>& steps_;
  std::vector<std::size_t> built_;
};

Bitmap32* Surface(Surfaces& s, std::size_t which) {
  if (which == kAtlas) return &s.atlas;
  const std::size_t p = which - kFirstPicture;
  return p < s.pictures.size() && !s.pictures[p].Empty() ? &s.pictures[p] : nullptr;
}

bool Within(const Bitmap32& b, const TRect& r) {
  return r.left >= 0 && r.top >= 0 && r.left <= r.right && r.top <= r.bottom &&
         r.right <= b.Width() && r.bottom <= b.Height();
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
  const auto pack = [&](int width, std::vector<TPoint>* spots) {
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

Plan PlanPictures(const picture_tiles::Split& split, std::span<const PictureView> pictures) {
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
  BuildAtlas(split.tiles, plan.tile_spots, plan.steps);
  const Grids grids(split, pictures);
  PictureBuilder(grids, pictures, plan.tile_spots, plan.steps).BuildAll(plan.built);

  const Surfaces made = Run(plan, pictures);
  for (std::size_t p = 0; p < pictures.size(); ++p)
    if (plan.built[p] && (made.pictures.size() != pictures.size() ||
                          !std::ranges::equal(made.pictures[p].Bytes(), pictures[p].Bytes()))) {
      Plan whole;
      whole.ground = split.ground;
      whole.built.assign(pictures.size(), false);
      return whole;
    }
  return plan;
}

Surfaces Run(const Plan& plan, std::span<const PictureView> pictures) {
  Surfaces out;
  const Rgb unwritten{static_cast<std::uint8_t>(plan.ground.r ^ 0x5A),
                      static_cast<std::uint8_t>(plan.ground.g ^ 0xA5),
                      static_cast<std::uint8_t>(plan.ground.b ^ 0x3C)};
  if (plan.atlas_width > 0 && plan.atlas_height > 0) {
    out.atlas = Bitmap32(plan.atlas_width, plan.atlas_height);
    out.atlas.Fill(unwritten);
  }
  out.pictures.resize(pictures.size());
  for (std::size_t p = 0; p < pictures.size() && p < plan.built.size(); ++p)
    if (plan.built[p]) {
      out.pictures[p] = Bitmap32(pictures[p].Width(), pictures[p].Height());
      out.pictures[p].Fill(unwritten);
    }
  std::vector<std::uint8_t> band;
  for (const Step& step : plan.steps) {
    Bitmap32* target = Surface(out, step.target);
    if (target == nullptr || !Within(*target, step.area)) return {};
    const auto row_bytes = static_cast<std::size_t>(step.area.Width()) * 4;
    const auto left = static_cast<std::size_t>(step.area.left) * 4;
    switch (step.kind) {
      case Step::Kind::kFill:
        for (int y = step.area.top; y < step.area.bottom; ++y)
          for (int x = step.area.left; x < step.area.right; ++x)
            target->SetPixel(x, y, plan.ground);
        break;
      case Step::Kind::kCopy: {
        Bitmap32* source = Surface(out, step.source);
        const TRect from{step.from.x, step.from.y, step.from.x + step.area.Width(),
                         step.from.y + step.area.Height()};
        if (source == nullptr || !Within(*source, from)) return {};
        // As the server does: as if the source were read whole before any of it is written.
        band.resize(row_bytes * static_cast<std::size_t>(step.area.Height()));
        for (int y = 0; y < step.area.Height(); ++y)
          std::memcpy(band.data() + row_bytes * static_cast<std::size_t>(y),
                      source->Row(from.top + y).data() + static_cast<std::size_t>(from.left) * 4,
                      row_bytes);
        for (int y = 0; y < step.area.Height(); ++y)
          std::memcpy(target->MutableRow(step.area.top + y).data() + left,
                      band.data() + row_bytes * static_cast<std::size_t>(y), row_bytes);
        break;
      }
      case Step::Kind::kPut:
        if (step.pixels.Width() != step.area.Width() || step.pixels.Height() != step.area.Height())
          return {};
        for (int y = 0; y < step.area.Height(); ++y)
          std::memcpy(target->MutableRow(step.area.top + y).data() + left,
                      step.pixels.Row(y).data(), row_bytes);
        break;
    }
  }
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
