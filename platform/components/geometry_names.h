// The component library's own names for points and rectangles, used only inside it; the
// window systems and the rest of the program call them Point and Rect.
#pragma once

#include "platform/geometry.h"

using TPoint = Point;
using TRect = Rect;
