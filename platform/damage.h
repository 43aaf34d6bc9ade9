// The areas of a window waiting to be painted.
#pragma once

#include <vector>

#include "platform/geometry.h"

// Adds `area` to the areas waiting to be painted, unless one of them covers it already; the
// ones it covers go.
void AddDamage(std::vector<Rect>& pending, const Rect& area);
