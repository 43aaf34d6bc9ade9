// What is painted into which buffer, what is damaged, and when the surface is committed.
#include "platform/wayland/wayland_internal.h"

#include <cstring>

#include "platform/errors.h"

namespace wayland {

namespace {

// Draws into a buffer, in its pixels: the layer draws at the buffer's scale. The client's area
// lies at `origin` in the buffer; everything is clipped to `clip`, in the client's pixels, and
// to the buffer (a window too small for the face at its smallest scale shows its middle).
class BufferCanvas : public Canvas {
 public:
  BufferCanvas(ShmBuffer& buffer, TPoint origin, const TRect& clip,
               const std::map<PictureId, PictureView>& pictures)
      : buffer_(buffer),
        origin_(origin),
        clip_(clip.Intersect(
            {-origin.x, -origin.y, buffer.width - origin.x, buffer.height - origin.y})),
        pictures_(pictures) {}

  void FillRect(const TRect& area, Rgb color) override {
    const TRect r = area.Intersect(clip_).Offset(origin_.x, origin_.y);
    if (r.Empty()) return;
    const std::uint8_t pixel[4] = {color.b, color.g, color.r, 255};
    for (int y = r.top; y < r.bottom; ++y) {
      std::uint8_t* row = Row(y);
      for (int x = r.left; x < r.right; ++x) std::memcpy(row + x * 4, pixel, 4);
    }
  }

  void DrawPicture(PictureId picture, const TRect& source, TPoint at) override {
    const auto it = pictures_.find(picture);
    if (it == pictures_.end()) throw UnknownPicture(picture);
    const PictureView bitmap = it->second;
    const TRect inside = source.Intersect({0, 0, bitmap.Width(), bitmap.Height()});
    const TRect target = inside.Offset(at.x - source.left, at.y - source.top).Intersect(clip_);
    if (target.Empty()) return;
    const int dx = source.left - at.x, dy = source.top - at.y;  // target to picture
    const std::size_t span = static_cast<std::size_t>(target.Width()) * 4;
    for (int y = target.top; y < target.bottom; ++y)
      std::memcpy(Row(y + origin_.y) + (target.left + origin_.x) * 4,
                  bitmap.Row(y + dy).data() + (target.left + dx) * 4, span);
  }

 private:
  std::uint8_t* Row(int y) {
    return buffer_.pixels +
           static_cast<std::size_t>(y) * static_cast<std::size_t>(buffer_.width) * 4;
  }

  ShmBuffer& buffer_;
  TPoint origin_;
  TRect clip_;
  const std::map<PictureId, PictureView>& pictures_;
};

}  // namespace

void WaylandBackend::InvalidateRect(const TRect& area) {
  damage_.Change(area);
}

// Paints the changed areas into a buffer the compositor does not hold, together with whatever
// that buffer missed while the other one was shown, and damages only the changed areas. A new
// scale or size is sent here, with the buffer made for it, and nowhere else: so a scale the
// compositor says is drawn in the next frame, and every frame is at the scale last said.
void WaylandBackend::PaintPending() {
  std::erase_if(retired_, [](const std::unique_ptr<ShmBuffer>& b) { return !b->held; });
  if (!configured_ || surface_ == nullptr) return;
  const ScreenScale screen = SurfaceScale();
  // Where the window is smaller than the face, the face shrinks to fit it.
  const ScreenScale face =
      FitScale(layout_.client_width, layout_.client_height, width_, height_, screen);
  if (face != told_scale_) {
    // The layer draws at the new scale from now on; everything is painted again.
    told_scale_ = face;
    damage_.SetClientSize(static_cast<int>(face.Round(layout_.client_width)),
                          static_cast<int>(face.Round(layout_.client_height)));
    damage_.ChangeAll();
    delivery_->Deliver([&] { client_->ScaleChanged(face); });
  }
  // Through the viewport, device pixels at buffer scale 1; else the integer scale itself.
  const int buffer_scale = viewport_ != nullptr ? 1 : screen.Numerator();
  const int width = static_cast<int>(screen.Round(width_));
  const int height = static_cast<int>(screen.Round(height_));
  if (buffers_[0] == nullptr || buffers_[0]->scale != buffer_scale || buffers_[0]->width != width ||
      buffers_[0]->height != height || buffers_[0]->face != face) {
    RenewBuffers(width, height, buffer_scale, face);
    renewed_ = true;
    damage_.ChangeAll();
  }
  if (!damage_.Changed()) {
    // An acknowledged configure takes effect with a commit, also when nothing changed.
    if (commit_needed_) wl_surface_commit(surface_);
    commit_needed_ = false;
    return;
  }
  // The buffer shown last misses nothing; the other only what changed since.
  const int index = damage_.Target({buffers_[0]->held, buffers_[1]->held});
  if (index < 0) return;  // both held: painted when one is released
  ShmBuffer* target = buffers_[index].get();

  // Taken out before painting: what a paint invalidates waits for the next commit.
  const BufferDamage::Round round = damage_.Take(index);
  const std::vector<TRect>& changed = round.changed;
  const TRect client = ClientArea(*target);
  for (const TRect& area : round.paint) {
    BufferCanvas canvas(*target, {client.left, client.top}, area, pictures_);
    delivery_->Deliver([&] { client_->PaintArea(area, canvas); });
  }
  damage_.Shown(index, changed);

  if (viewport_ != nullptr) {
    if (destination_width_ != width_ || destination_height_ != height_) {
      wp_viewport_set_destination(viewport_, width_, height_);
      destination_width_ = width_;
      destination_height_ = height_;
    }
  } else if (scale_sent_ != target->scale) {
    wl_surface_set_buffer_scale(surface_, target->scale);
    scale_sent_ = target->scale;
  }
  wl_surface_attach(surface_, target->buffer, 0, 0);
  if (renewed_) {
    wl_surface_damage_buffer(surface_, 0, 0, target->width, target->height);
  } else {
    for (const TRect& area : changed) {
      const TRect at = area.Offset(client.left, client.top);
      wl_surface_damage_buffer(surface_, at.left, at.top, at.Width(), at.Height());
    }
  }
  wl_surface_commit(surface_);
  target->held = true;
  renewed_ = false;
  commit_needed_ = false;
}

}  // namespace wayland
