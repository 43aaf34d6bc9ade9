// Where controls paint: pictures are drawn by the window system from the copies it holds, so a
// paint sends copy requests, not pixels.
#pragma once

#include <vector>

#include "platform/backend.h"
#include "platform/bitmap.h"

// The pictures a window has handed to the window system: each distinct picture once. Pixels
// shared by reference are one picture; a picture equal pixel for pixel to one already held is
// the same picture too.
class PictureCache {
 public:
  explicit PictureCache(Backend& window_system) : window_system_(window_system) {}
  PictureCache(const PictureCache&) = delete;
  PictureCache& operator=(const PictureCache&) = delete;
  ~PictureCache();

  // The window system's copy of `picture`, made on first use.
  PictureId Find(const Bitmap32& picture);
  // Releases the pictures that nothing but this cache holds any more: no control shows them
  // and no list keeps them, so they cannot be shown again without being made anew.
  void ReleaseUnused();

 private:
  struct Entry {
    Bitmap32 picture;  // shares the pixels, so they cannot change or go while held
    PictureId id;
    long own_holders;  // of the bitmaps sharing the pixels, those of this cache and the backend
  };
  Backend& window_system_;
  std::vector<Entry> entries_;
};

// Paints one area of a window: everything drawn is clipped to it.
class TCanvas {
 public:
  TCanvas(Canvas& target, PictureCache& pictures, const TRect& clip)
      : target_(target), pictures_(pictures), clip_(clip) {}

  const TRect& ClipRect() const { return clip_; }
  void FillRect(const TRect& area, Rgb color);
  // Draws `picture` with its top-left corner at (x, y), only within `bounds`.
  void Draw(int x, int y, const Bitmap32& picture, const TRect& bounds);

 private:
  Canvas& target_;
  PictureCache& pictures_;
  TRect clip_;
};

// The parts of `from` that `hole` does not cover.
void SubtractRect(std::vector<TRect>& from, const TRect& hole);
