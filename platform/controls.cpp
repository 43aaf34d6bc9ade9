#include "platform/controls.h"

#include <algorithm>

void TControl::Invalidate() {
  if (parent_ != nullptr) parent_->InvalidateArea(BoundsRect());
}

void TControl::InvalidateArea(const TRect& area) {
  // A plain control has no surface of its own: the area lies in its parent, shifted.
  if (parent_ != nullptr)
    parent_->InvalidateArea(
        {area.left + Left, area.top + Top, area.right + Left, area.bottom + Top});
}

TImage::TImage() {
  picture_.OnChange = [this] { PictureChanged(); };
}

void TImage::PictureChanged() {
  if (AutoSize && picture_.Graphic() != nullptr) {
    const Bitmap32& px = picture_.Graphic()->Pixels();
    if (!px.Empty()) {
      Width = px.Width();
      Height = px.Height();
    }
  }
  Invalidate();
}

void TImage::PaintTo(Bitmap32& surface, int x, int y) const {
  const TGraphic* graphic = picture_.Graphic();
  if (graphic == nullptr || graphic->Pixels().Empty()) return;
  const Bitmap32& px = graphic->Pixels();
  if (px.Width() <= Width && px.Height() <= Height) {
    surface.Blit(px, Left - x, Top - y);
    return;
  }
  // The picture is larger than the control: show only its top-left part.
  Bitmap32 part(std::min(px.Width(), Width), std::min(px.Height(), Height));
  part.Blit(px, 0, 0);
  surface.Blit(part, Left - x, Top - y);
}
