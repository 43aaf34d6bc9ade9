#include "platform/geometry.h"

#include <algorithm>

Rect Rect::Intersect(const Rect& o) const {
  return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
          std::min(bottom, o.bottom)};
}
