/*
 * Drops nested paint areas by comparing intersections; partial overlaps stay separate entries.
 */
#include "platform/damage.h"

void AddDamage(std::vector<Rect>& pending, const Rect& area) {
  if (area.Empty()) return;
  for (const Rect& p : pending)
    if (p.Intersect(area) == area) return;
  // A duplicate of a pending area has already returned above.
  std::erase_if(pending, [&](const Rect& p) { return area.Intersect(p) == p; });
  pending.push_back(area);
}
