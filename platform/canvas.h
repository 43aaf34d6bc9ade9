// Where controls paint: pictures are drawn by the window system from the copies it holds, so a
// paint sends copy requests, not pixels.
#pragma once

#include <list>
#include <map>
#include <vector>

#include "platform/backend.h"
#include "platform/bitmap.h"

// The pictures a window has handed to the window system: each distinct picture once. Pixels
// shared by reference are one picture; a picture equal pixel for pixel to one already held is
// the same picture too. The cache holds each picture (the window system gets a reference that
// stays valid until the picture is removed) and counts the cells that show it.
class PictureCache {
 public:
  explicit PictureCache(Backend& window_system) : window_system_(window_system) {}
  PictureCache(const PictureCache&) = delete;
  PictureCache& operator=(const PictureCache&) = delete;
  ~PictureCache();

  // The window system's copy of the picture `cell` shows now, made on first use; whatever
  // `cell` showed before, it shows no longer.
  PictureId Show(const void* cell, const Bitmap32& picture);
  // `cell` shows no picture.
  void Hide(const void* cell);
  // Releases each picture that no cell shows and whose pixels nothing but this cache holds: no
  // list keeps them, so they could not be shown again without being made anew. Pictures a list
  // keeps stay, ready for the next time a cell shows them.
  void ReleaseUnused();

 private:
  struct Held {
    PictureId id = 0;
    Bitmap32 picture;              // what the window system was handed; shares the pixels
    std::vector<Bitmap32> equals;  // other pixels found equal to it, kept to be known again
    int cells = 0;                 // showing it now
    bool HeldElsewhere() const;
  };
  Held& Find(const Bitmap32& picture);
  Held* ById(PictureId id);

  Backend& window_system_;
  std::list<Held> held_;                    // a list: the window system keeps references into it
  std::map<const void*, PictureId> shown_;  // by cell
};

// Paints one area of a window: everything drawn is clipped to it.
class TCanvas {
 public:
  TCanvas(Canvas& target, PictureCache& pictures, const TRect& clip)
      : target_(target), pictures_(pictures), clip_(clip) {}

  const TRect& ClipRect() const { return clip_; }
  void FillRect(const TRect& area, Rgb color);
  // Draws the picture `cell` shows, with its top-left corner at (x, y), only within `bounds`.
  void Draw(const void* cell, int x, int y, const Bitmap32& picture, const TRect& bounds);
  // `cell` shows nothing now.
  void Nothing(const void* cell) { pictures_.Hide(cell); }

 private:
  Canvas& target_;
  PictureCache& pictures_;
  TRect clip_;
};

// The parts of `from` that `hole` does not cover.
void SubtractRect(std::vector<TRect>& from, const TRect& hole);
