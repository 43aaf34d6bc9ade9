// Which of a paint's drawings can stand as cells of their own: a picture, or a part of one, drawn
// where a subsurface can stand (at whole logical pixels) and left alone by whatever is drawn
// after it.
// What no cell covers is painted into the window's own buffer. Areas are in the pixels of that
// buffer.
#pragma once

#include <vector>

#include "platform/backend.h"  // PictureId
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

}  // namespace wayland
