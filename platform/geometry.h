// Points and rectangles in pixels, x to the right and y down.
#pragma once

struct TPoint {
  int x = 0, y = 0;
  bool operator==(const TPoint&) const = default;
};

// Left and top inside, right and bottom outside.
struct TRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Empty() const { return right <= left || bottom <= top; }
  TRect Intersect(const TRect& o) const;
  TRect Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  bool operator==(const TRect&) const = default;
};
