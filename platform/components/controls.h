// Visible controls: a rectangle in their parent; the picture control TImage.
#pragma once

#include <vector>

#include "platform/bitmap.h"
#include "platform/components/canvas.h"
#include "platform/components/components.h"
#include "platform/components/geometry_names.h"
#include "platform/components/graphics.h"
#include "platform/geometry.h"

// Controls form one tree, by parent: painting walks it down, invalidation walks it up.
class TControl : public TComponent {
 public:
  TControl() = default;
  ~TControl() override;

  int Left = 0, Top = 0, Width = 0, Height = 0;

  TControl* Parent() const { return parent_; }
  void SetParent(TControl* parent);
  // The children, in the order they were given this parent (the order they paint in).
  const std::vector<TControl*>& Controls() const { return controls_; }
  TRect BoundsRect() const { return {Left, Top, Left + Width, Top + Height}; }

  // Asks for the control to be painted again.
  virtual void Invalidate();
  // Paints the control, whose parent's client area has its top-left at `origin` on the canvas.
  // A control keeps a share in the pictures it showed last, so painting changes what it holds.
  virtual void PaintTo(TCanvas& canvas, TPoint origin) { (void)canvas, (void)origin; }
  // The part of BoundsRect (in the parent's coordinates) that the control covers completely
  // when it paints; what it leaves shows the parent's ground.
  virtual TRect OpaqueRect() const { return {}; }

 protected:
  // Asks for `area` of this control's client area to be painted again.
  virtual void InvalidateArea(const TRect& area);

 private:
  TControl* parent_ = nullptr;
  std::vector<TControl*> controls_;
};

// Shows its picture unscaled at its top-left corner, clipped to its own rectangle.
class TImage : public TControl {
 public:
  TImage();
  bool AutoSize = false;
  TPicture* Picture() { return &picture_; }
  const TPicture* Picture() const { return &picture_; }
  void PaintTo(TCanvas& canvas, TPoint origin) override;
  TRect OpaqueRect() const override;

 private:
  void PictureChanged();
  TPicture picture_;
  // The picture painted last, held in the window system until a paint shows another or none,
  // or the control goes.
  PictureHandle shown_;
};
