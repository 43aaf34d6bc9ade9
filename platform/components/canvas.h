// Where controls paint: pictures are drawn by the window system from the copies it holds, so a
// paint sends copy requests, not pixels.
#pragma once

#include <vector>

#include "platform/backend.h"
#include "platform/bitmap.h"
#include "platform/components/geometry_names.h"
#include "platform/components/picture.h"

// Paints one area of a window: everything drawn is clipped to it. Either through the window
// system, which draws the pictures it holds, or into a picture in memory (a window shown at
// another scale paints its face there first), where cells hold nothing.
class TCanvas {
 public:
  TCanvas(Canvas& target, PictureStore& pictures, const TRect& clip)
      : target_(&target), pictures_(&pictures), clip_(clip) {}
  TCanvas(Bitmap32& memory, const TRect& clip) : memory_(&memory), clip_(clip) {}

  const TRect& ClipRect() const { return clip_; }
  void FillRect(const TRect& area, Rgb color);
  // Draws `pixels` with their top-left corner at (x, y), only within `bounds`; `shown` holds
  // the picture drawn from then on (none when drawn into memory).
  void Draw(PictureHandle& shown, int x, int y, const Bitmap32& pixels, const TRect& bounds);

 private:
  Canvas* target_ = nullptr;
  PictureStore* pictures_ = nullptr;
  Bitmap32* memory_ = nullptr;
  TRect clip_;
};
