// Points and rectangles in pixels, x to the right and y down.
#pragma once

#include <vector>

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// Left and top inside, right and bottom outside.
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Empty() const { return right <= left || bottom <= top; }
  Rect Intersect(const Rect& o) const;
  Rect Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  bool operator==(const Rect&) const = default;
};

// The parts of `from` that `hole` does not cover.
void SubtractRect(std::vector<Rect>& from, const Rect& hole);
