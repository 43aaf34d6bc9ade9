// Visible controls: a rectangle in its parent; the picture control TImage.
#pragma once

#include "platform/bitmap.h"
#include "platform/components.h"
#include "platform/graphics.h"

class TControl : public TComponent {
 public:
  int Left = 0, Top = 0, Width = 0, Height = 0;

  TControl* Parent() const { return parent_; }
  void SetParent(TControl* parent) { parent_ = parent; }
  TRect BoundsRect() const { return {Left, Top, Left + Width, Top + Height}; }

  // Asks for `area` (in the parent's coordinates for a child) to be painted again.
  virtual void Invalidate();
  // Draws this control onto `surface`, whose top-left pixel is the point (x, y) of the parent's
  // client area.
  virtual void PaintTo(Bitmap32& surface, int x, int y) const { (void)surface, (void)x, (void)y; }

 protected:
  virtual void InvalidateArea(const TRect& area);

 private:
  TControl* parent_ = nullptr;
};

// Shows its picture unscaled at its top-left corner, clipped to its own rectangle.
class TImage : public TControl {
 public:
  TImage();
  bool AutoSize = false;
  TPicture* Picture() { return &picture_; }
  const TPicture* Picture() const { return &picture_; }
  void PaintTo(Bitmap32& surface, int x, int y) const override;

 private:
  void PictureChanged();
  TPicture picture_;
};
