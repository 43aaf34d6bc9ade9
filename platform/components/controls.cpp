/*
 * Keeps the tree of controls and passes repaint requests up it. Parent links own nothing:
 * ownership lies with TComponent, so a control unlinks itself from both sides when it goes.
 */
#include "platform/components/controls.h"

#include <algorithm>

TControl::~TControl() {
  SetParent(nullptr);
  for (TControl* child : controls_) child->parent_ = nullptr;
}

void TControl::SetParent(TControl* parent) {
  if (parent_ == parent) return;
  if (parent_ != nullptr) std::erase(parent_->controls_, this);
  parent_ = parent;
  // A new parent puts the control last, so it paints over its earlier siblings.
  if (parent_ != nullptr) parent_->controls_.push_back(this);
}

void TControl::Invalidate() {
  if (parent_ != nullptr) parent_->InvalidateArea(BoundsRect());
}

void TControl::InvalidateArea(const TRect& area) {
  // A plain control has no surface of its own: the area lies in its parent, shifted.
  if (parent_ != nullptr) parent_->InvalidateArea(area.Offset(Left, Top));
}

TImage::TImage() {
  picture_.OnChange = [this] { PictureChanged(); };
}

void TImage::PictureChanged() {
  // Setting AutoSize by itself resizes nothing; it is read only when the picture changes, and an
  // empty picture leaves the size alone.
  if (AutoSize && picture_.Graphic() != nullptr) {
    const Bitmap32& px = picture_.Graphic()->Pixels();
    if (!px.Empty()) {
      Width = px.Width();
      Height = px.Height();
    }
  }
  Invalidate();
}

void TImage::PaintTo(TCanvas& canvas, TPoint origin) {
  const TGraphic* graphic = picture_.Graphic();
  if (graphic == nullptr) {
    // Lets go of the picture painted last, which would otherwise stay held.
    shown_ = {};
    return;
  }
  canvas.Draw(shown_, origin.x + Left, origin.y + Top, graphic->Pixels(),
              BoundsRect().Offset(origin.x, origin.y));
}

TRect TImage::OpaqueRect() const {
  const TGraphic* graphic = picture_.Graphic();
  if (graphic == nullptr || graphic->Pixels().Empty()) return {};
  const Bitmap32& px = graphic->Pixels();
  return TRect{Left, Top, Left + px.Width(), Top + px.Height()}.Intersect(BoundsRect());
}
