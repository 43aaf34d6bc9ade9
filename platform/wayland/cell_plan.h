// Which of a paint's drawings can stand as cells of their own: a picture, or a part of one, drawn
// where a subsurface can stand (at whole logical pixels) and left alone by whatever is drawn
// after it.
// What no cell covers is painted into the window's own buffer. Areas are in the pixels of that
// buffer.
#pragma once

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/backend.h"  // PictureId, Rgb
#include "platform/geometry.h"

namespace wayland {

// One drawing of a paint, in order: a fill (picture 0) or the part `source` of a picture drawn
// over `area`.
struct PaintStep {
  Rect area;
  PictureId picture = 0;
  bool worth_a_cell = false;  // a picture's part of more than one colour
  Rect source{};
  bool ground = false;  // draws nothing but the window's ground colour
  Rgb color{};          // of a fill
};

// The part of a picture a cell shows, and where.
struct CellDraw {
  Rect area;
  PictureId picture = 0;
  Rect source{};
  bool operator==(const CellDraw&) const = default;
};

// The steps that can be cells at `scale` device pixels per logical pixel, within `bounds`: a
// later step that touches one takes it back into the buffer, since a cell stands above it.
inline bool StandsAsCell(const std::vector<PaintStep>& steps, std::size_t i, int scale,
                         const Rect& bounds) {
  const PaintStep& step = steps[i];
  const Rect& a = step.area;
  if (!step.worth_a_cell || a.Empty() || a.Intersect(bounds) != a) return false;
  auto on_grid = [scale](int v) { return v % scale == 0; };
  if (!on_grid(a.left) || !on_grid(a.top) || !on_grid(a.right) || !on_grid(a.bottom)) return false;
  for (std::size_t j = i + 1; j < steps.size(); ++j)
    if (!steps[j].area.Intersect(a).Empty()) return false;
  return true;
}

inline std::vector<CellDraw> CellDraws(const std::vector<PaintStep>& steps, int scale,
                                       const Rect& bounds) {
  std::vector<CellDraw> cells;
  for (std::size_t i = 0; i < steps.size(); ++i)
    if (StandsAsCell(steps, i, scale, bounds))
      cells.push_back({steps[i].area, steps[i].picture, steps[i].source});
  return cells;
}

// Whether what the steps draw beside their cells is the ground alone: then a surface of nothing
// but the ground, beneath the cells, shows all of it.
inline bool OnlyGroundBesideCells(const std::vector<PaintStep>& steps, int scale,
                                  const Rect& bounds) {
  for (std::size_t i = 0; i < steps.size(); ++i)
    if (!steps[i].ground && !steps[i].area.Empty() && !StandsAsCell(steps, i, scale, bounds))
      return false;
  return true;
}

// Whether `parts` together cover all of `area`.
inline bool Covers(const std::vector<Rect>& parts, const Rect& area) {
  std::vector<Rect> left{area};
  for (const Rect& part : parts) SubtractRect(left, part);
  return left.empty();
}

// Where cells are cut along one axis at a scale other than a whole one, in the pixels of the
// window's buffer: a subsurface stands only at whole logical pixels, and its pixels meet the
// device grid only at every `step`-th device pixel (the scale's numerator), so the cells lie on
// that grid within `first` .. `last`, the client's extent; a cell of part of a logical pixel
// would be placed by the compositor's own rounding, apart from its neighbours. Where the client
// reaches the surface's edge, which may end within a device pixel, the last cells run to
// `surface_end`, the device pixel that holds that edge, and show only what lies before it.
// `breaks` are where the paint's drawings begin and end. Each goes to the nearest point of the
// grid on the side of the narrower of the two stretches it parts: the stretches beside a
// control's edge are narrow and read both controls, so growing them leaves the wide ones with
// the pixels of one control only, and those are met again.
inline std::vector<int> CellCuts(std::vector<int> breaks, int first, int last, int step,
                                 std::optional<int> surface_end) {
  auto down = [step](int v) { return v - ((v % step) + step) % step; };
  auto up = [&](int v) { return down(v + step - 1); };
  const int low = up(first), high = surface_end.value_or(down(last));
  if (low >= high) return {};
  breaks.push_back(first);
  breaks.push_back(last);
  std::erase_if(breaks, [&](int b) { return b < first || b > last; });
  std::sort(breaks.begin(), breaks.end());
  breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
  std::vector<int> cuts{low, high};
  for (std::size_t i = 1; i + 1 < breaks.size(); ++i) {
    const int before = breaks[i] - breaks[i - 1], after = breaks[i + 1] - breaks[i];
    const int cut = before < after ? up(breaks[i]) : down(breaks[i]);
    cuts.push_back(std::clamp(cut, low, std::max(low, down(last))));
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  return cuts;
}

// The cells between the cuts across and down.
inline std::vector<Rect> CellGrid(const std::vector<int>& columns, const std::vector<int>& rows) {
  std::vector<Rect> grid;
  for (std::size_t r = 0; r + 1 < rows.size(); ++r)
    for (std::size_t c = 0; c + 1 < columns.size(); ++c)
      grid.push_back({columns[c], rows[r], columns[c + 1], rows[r + 1]});
  return grid;
}

// What the steps draw over `cell`, in order, after the cell's size: each drawing as its
// picture (a fill as its colour, below 0), the part of it and where that lands in the cell.
// Equal lists draw equal pixels.
constexpr std::size_t kDrawingFields = 7;
inline std::vector<int> DrawnOver(const std::vector<PaintStep>& steps, const Rect& cell) {
  std::vector<int> drawn{cell.Width(), cell.Height()};
  for (const PaintStep& step : steps) {
    const Rect part = step.area.Intersect(cell);
    if (part.Empty()) continue;
    // A fill is the same wherever it lies: only its size counts.
    const Rect from = step.picture != 0 ? part.Offset(step.source.left - step.area.left,
                                                      step.source.top - step.area.top)
                                        : Rect{0, 0, part.Width(), part.Height()};
    const int what = step.picture != 0
                         ? static_cast<int>(step.picture)
                         : -((step.color.r << 16) | (step.color.g << 8) | step.color.b) - 1;
    drawn.insert(drawn.end(), {what, from.left, from.top, from.right, from.bottom,
                               part.left - cell.left, part.top - cell.top});
  }
  return drawn;
}

inline bool DrawsPicture(const std::vector<int>& drawn, PictureId picture) {
  for (std::size_t i = 2; i < drawn.size(); i += kDrawingFields)
    if (drawn[i] == static_cast<int>(picture)) return true;
  return false;
}

}  // namespace wayland
