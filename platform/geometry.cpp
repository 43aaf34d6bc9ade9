/*
 * Clips rectangles and cuts a hole out of a list of them; with right and bottom outside, pieces
 * that meet share no pixel.
 */
#include "platform/geometry.h"

#include <algorithm>
#include <utility>

// Rectangles that do not meet give crossed or equal edges, which Empty() reports.
Rect Rect::Intersect(const Rect& o) const {
  return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
          std::min(bottom, o.bottom)};
}

void SubtractRect(std::vector<Rect>& from, const Rect& hole) {
  if (hole.Empty()) return;
  std::vector<Rect> left;
  for (const Rect& r : from) {
    const Rect cut = r.Intersect(hole);
    if (cut.Empty()) {
      left.push_back(r);
      continue;
    }
    // Bands above and below the hole, then the pieces beside it.
    const Rect pieces[] = {{r.left, r.top, r.right, cut.top},
                           {r.left, cut.bottom, r.right, r.bottom},
                           {r.left, cut.top, cut.left, cut.bottom},
                           {cut.right, cut.top, r.right, cut.bottom}};
    // A hole along an edge leaves empty pieces: {0,0,10,10} less {0,0,10,4} keeps only
    // {0,4,10,10}.
    for (const Rect& p : pieces)
      if (!p.Empty()) left.push_back(p);
  }
  from = std::move(left);
}
