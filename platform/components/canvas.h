// Where controls paint: pictures are drawn by the window system from the copies it holds, so a
// paint sends copy requests, not pixels.
#pragma once

#include <list>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/bitmap.h"

class PictureHold;

// The pictures a window has handed to the window system: each distinct picture once. Pixels
// shared by reference are one picture; a picture equal pixel for pixel to one already held is
// the same picture too. The cache keeps each picture's pixels (the window system gets a view
// of them that stays valid until the picture is removed) and knows the holds on it.
class PictureCache {
 public:
  explicit PictureCache(Backend& window_system) : window_system_(window_system) {}
  PictureCache(const PictureCache&) = delete;
  PictureCache& operator=(const PictureCache&) = delete;
  // Removes every picture; the holds still on them hold nothing from then on.
  ~PictureCache();

  // Makes `cell` hold `picture`, handed to the window system on first use, and names it for
  // drawing; whatever `cell` held before, it gives back.
  PictureId Show(PictureHold& cell, const Bitmap32& picture);
  // Hands the window system a picture an owner keeps (KeptPicture) before any cell shows it, so
  // that showing it later sends nothing: kept while the owner keeps it, as ReleaseUnused says.
  void Prepare(const Bitmap32& kept) { Find(kept); }
  // Removes each picture that no cell holds and no owner keeps (KeptPicture): pictures an image
  // list keeps stay, ready for the next time a cell shows them.
  void ReleaseUnused();

 private:
  friend class PictureHold;
  // One block of pixels known to show a held picture, with the cells showing it now.
  struct Known {
    Bitmap32 pixels;
    std::vector<PictureHold*> cells;
    bool Unused() const { return cells.empty() && !pixels.Kept(); }
  };
  struct Held {
    PictureId id = 0;
    // The first are what the window system was handed a view of; the others were found equal
    // to them, and are kept to be known again without comparing.
    std::list<Known> known;  // a list: holds point into it
  };
  std::pair<Held*, Known*> Find(const Bitmap32& picture);

  Backend& window_system_;
  std::list<Held> held_;  // a list: holds point into it
};

// What one cell shows: while it holds a picture, the window system keeps that picture. It
// gives the picture back when the cell shows another (PictureCache::Show), shows nothing
// (Release) or is destroyed.
class PictureHold {
 public:
  PictureHold() = default;
  PictureHold(const PictureHold&) = delete;
  PictureHold& operator=(const PictureHold&) = delete;
  ~PictureHold() { Release(); }

  void Release() noexcept;

 private:
  friend class PictureCache;
  PictureCache::Known* shown_ = nullptr;
};

// Paints one area of a window: everything drawn is clipped to it. Either through the window
// system, which draws the pictures it holds, or into a picture in memory (a window shown at
// another scale paints its face there first), where cells hold nothing.
class TCanvas {
 public:
  TCanvas(Canvas& target, PictureCache& pictures, const TRect& clip)
      : target_(&target), pictures_(&pictures), clip_(clip) {}
  TCanvas(Bitmap32& memory, const TRect& clip) : memory_(&memory), clip_(clip) {}

  const TRect& ClipRect() const { return clip_; }
  void FillRect(const TRect& area, Rgb color);
  // Draws `picture`, which `cell` holds from then on, with its top-left corner at (x, y), only
  // within `bounds`.
  void Draw(PictureHold& cell, int x, int y, const Bitmap32& picture, const TRect& bounds);

 private:
  Canvas* target_ = nullptr;
  PictureCache* pictures_ = nullptr;
  Bitmap32* memory_ = nullptr;
  TRect clip_;
};

// The parts of `from` that `hole` does not cover.
void SubtractRect(std::vector<TRect>& from, const TRect& hole);
