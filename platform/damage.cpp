#include "platform/damage.h"

void AddDamage(std::vector<TRect>& pending, const TRect& area) {
  if (area.Empty()) return;
  for (const TRect& p : pending)
    if (p.Intersect(area) == area) return;
  std::erase_if(pending, [&](const TRect& p) { return area.Intersect(p) == p; });
  pending.push_back(area);
}
