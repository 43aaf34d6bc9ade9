// What is painted into which buffer, what is damaged, and when the surface is committed.
#include "platform/wayland/wayland_internal.h"

#include <cstring>

#include "platform/errors.h"

namespace wayland {

namespace {

// Draws into a buffer at scale N: each window pixel is N x N buffer pixels. The client's area
// lies at `origin` in the window; everything is clipped to `clip`, in the client's pixels.
class ScaledCanvas : public Canvas {
 public:
  ScaledCanvas(ShmBuffer& buffer, TPoint origin, const TRect& clip,
               const std::map<PictureId, PictureView>& pictures)
      : buffer_(buffer), origin_(origin), clip_(clip), pictures_(pictures) {}

  void FillRect(const TRect& area, Rgb color) override {
    const TRect r = area.Intersect(clip_).Offset(origin_.x, origin_.y);
    if (r.Empty()) return;
    const int n = buffer_.scale;
    const std::uint8_t pixel[4] = {color.b, color.g, color.r, 255};
    for (int y = r.top * n; y < r.bottom * n; ++y) {
      std::uint8_t* row = Row(y);
      for (int x = r.left * n; x < r.right * n; ++x) std::memcpy(row + x * 4, pixel, 4);
    }
  }

  void DrawPicture(PictureId picture, const TRect& source, TPoint at) override {
    const auto it = pictures_.find(picture);
    if (it == pictures_.end()) throw UnknownPicture(picture);
    const PictureView bitmap = it->second;
    const TRect inside = source.Intersect({0, 0, bitmap.Width(), bitmap.Height()});
    const TRect target = inside.Offset(at.x - source.left, at.y - source.top).Intersect(clip_);
    if (target.Empty()) return;
    const int n = buffer_.scale;
    const int dx = source.left - at.x, dy = source.top - at.y;  // target to picture
    const std::size_t span = static_cast<std::size_t>(target.Width()) * 4;
    for (int y = target.top; y < target.bottom; ++y) {
      const std::uint8_t* from = bitmap.Row(y + dy).data() + (target.left + dx) * 4;
      const int row = (y + origin_.y) * n, column = (target.left + origin_.x) * n;
      std::uint8_t* first = Row(row) + column * 4;
      if (n == 1) {
        std::memcpy(first, from, span);
        continue;
      }
      std::uint8_t* out = first;
      for (int x = 0; x < target.Width(); ++x, from += 4)
        for (int i = 0; i < n; ++i, out += 4) std::memcpy(out, from, 4);
      for (int i = 1; i < n; ++i) std::memcpy(Row(row + i) + column * 4, first, span * n);
    }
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
// scale or size is sent here, with the buffer made for it, and nowhere else.
void WaylandBackend::PaintPending() {
  std::erase_if(retired_, [](const std::unique_ptr<ShmBuffer>& b) { return !b->held; });
  if (!configured_ || surface_ == nullptr) return;
  const int scale = scales_.Wanted();
  if (buffers_[0] == nullptr || buffers_[0]->scale != scale ||
      buffers_[0]->width != width_ * scale || buffers_[0]->height != height_ * scale) {
    RenewBuffers(scale);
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
  const TRect client = ClientArea();
  for (const TRect& area : round.paint) {
    ScaledCanvas canvas(*target, {client.left, client.top}, area, pictures_);
    delivery_->Deliver([&] { client_->PaintArea(area, canvas); });
  }
  damage_.Shown(index, changed);

  if (scale_sent_ != target->scale) {
    wl_surface_set_buffer_scale(surface_, target->scale);
    scale_sent_ = target->scale;
  }
  wl_surface_attach(surface_, target->buffer, 0, 0);
  const int n = target->scale;
  if (renewed_) {
    wl_surface_damage_buffer(surface_, 0, 0, target->width, target->height);
  } else {
    for (const TRect& area : changed) {
      const TRect at = area.Offset(client.left, client.top);
      wl_surface_damage_buffer(surface_, at.left * n, at.top * n, at.Width() * n, at.Height() * n);
    }
  }
  wl_surface_commit(surface_);
  target->held = true;
  renewed_ = false;
  commit_needed_ = false;
}

}  // namespace wayland
