/*
 * Paints to one of two targets, chosen by the constructor: target_ when it is set, otherwise the
 * bitmap memory_. Both paths cut to the clip first; the memory path also cuts to the bitmap, since
 * it writes bytes directly.
 */
#include "platform/components/canvas.h"

#include <algorithm>
#include <cstring>

void TCanvas::FillRect(const TRect& area, Rgb color) {
  const TRect r = area.Intersect(clip_);
  if (r.Empty()) return;
  if (target_ != nullptr) return target_->FillRect(r, color);
  const TRect in = r.Intersect({0, 0, memory_->Width(), memory_->Height()});
  const std::uint8_t pixel[4] = {color.b, color.g, color.r, 255};
  for (int y = in.top; y < in.bottom; ++y) {
    std::uint8_t* row = memory_->MutableRow(y).data();
    for (int x = in.left; x < in.right; ++x) std::memcpy(row + x * 4, pixel, 4);
  }
}

void TCanvas::Draw(PictureHandle& shown_picture, int x, int y, const Bitmap32& picture,
                   const TRect& bounds) {
  if (picture.Empty()) {
    shown_picture = {};
    return;
  }
  const TRect shown =
      TRect{x, y, x + picture.Width(), y + picture.Height()}.Intersect(bounds).Intersect(clip_);
  if (target_ != nullptr) {
    // Taken even when nothing is visible, so the handle follows the control's current picture; the
    // source area is relative to the picture: drawn at x = 10 and visible from 15, it starts at
    // column 5.
    shown_picture = pictures_->Show(picture);
    if (!shown.Empty())
      target_->DrawPicture(shown_picture.Id(), shown.Offset(-x, -y), {shown.left, shown.top});
    return;
  }
  shown_picture = {};
  const TRect in = shown.Intersect({0, 0, memory_->Width(), memory_->Height()});
  const std::size_t span = static_cast<std::size_t>(in.Width()) * 4;
  // Pixels are copied whole, alpha included, without blending.
  for (int row = in.top; !in.Empty() && row < in.bottom; ++row)
    std::memcpy(memory_->MutableRow(row).data() + static_cast<std::size_t>(in.left) * 4,
                picture.Row(row - y).data() + static_cast<std::size_t>(in.left - x) * 4, span);
}
