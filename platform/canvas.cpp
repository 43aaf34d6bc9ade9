/*
 * Draws by asking the window system to paint pictures it already has, and tracks which cell shows
 * which picture so unused ones can be given up. A draw finds the picture by shared pixels, then by
 * equal content, hands it over when it is new, and moves the cell's count from its former picture
 * to this one. Counts reaching zero remove nothing by themselves: that waits for ReleaseUnused or
 * the cache's end.
 */
#include "platform/canvas.h"

#include <algorithm>

PictureCache::~PictureCache() {
  for (const Held& h : held_) window_system_.RemovePicture(h.id);
}

// The cache's own reference accounts for one share, so a count above one means somebody else still
// has the pixels.
bool PictureCache::Held::HeldElsewhere() const {
  if (picture.SharedBy() > 1) return true;
  return std::any_of(equals.begin(), equals.end(),
                     [](const Bitmap32& e) { return e.SharedBy() > 1; });
}

PictureCache::Held* PictureCache::ById(PictureId id) {
  for (Held& h : held_)
    if (h.id == id) return &h;
  return nullptr;
}

PictureCache::Held& PictureCache::Find(const Bitmap32& picture) {
  for (Held& h : held_) {
    if (h.picture.SharesPixelsWith(picture)) return h;
    for (const Bitmap32& e : h.equals)
      if (e.SharesPixelsWith(picture)) return h;
  }
  // Compared only when first met: equal pictures decoded twice are held once.
  for (Held& h : held_)
    if (h.picture == picture) {
      // Keeping this copy lets the next lookup match it by shared pixels in the first loop,
      // without comparing bytes again.
      h.equals.push_back(picture);
      return h;
    }
  Held& made = held_.emplace_back();
  // Stored in its list node before the call, because the window system keeps a reference to that
  // very object. If the call throws, the node goes too, so no entry without an id stays behind.
  made.picture = picture;
  try {
    made.id = window_system_.AddPicture(made.picture);
  } catch (...) {
    held_.pop_back();
    throw;
  }
  return made;
}

PictureId PictureCache::Show(const void* cell, const Bitmap32& picture) {
  Held& h = Find(picture);
  // Going from picture 3 to picture 5 lowers the count of 3 and raises that of 5; repainting the
  // same picture changes neither.
  const auto [it, added] = shown_.try_emplace(cell, h.id);
  if (!added) {
    if (it->second == h.id) return h.id;
    if (Held* before = ById(it->second)) --before->cells;
    it->second = h.id;
  }
  ++h.cells;
  return h.id;
}

void PictureCache::Hide(const void* cell) {
  const auto it = shown_.find(cell);
  if (it == shown_.end()) return;
  if (Held* h = ById(it->second)) --h->cells;
  shown_.erase(it);
}

void PictureCache::ReleaseUnused() {
  for (auto it = held_.begin(); it != held_.end();) {
    // Equal pixels nobody holds any more are forgotten first.
    std::erase_if(it->equals, [](const Bitmap32& e) { return e.SharedBy() == 1; });
    if (it->cells > 0 || it->HeldElsewhere()) {
      ++it;
      continue;
    }
    window_system_.RemovePicture(it->id);
    it = held_.erase(it);
  }
}

void TCanvas::FillRect(const TRect& area, Rgb color) {
  const TRect r = area.Intersect(clip_);
  if (!r.Empty()) target_.FillRect(r, color);
}

void TCanvas::Draw(const void* cell, int x, int y, const Bitmap32& picture, const TRect& bounds) {
  if (picture.Empty()) {
    pictures_.Hide(cell);
    return;
  }
  const TRect shown =
      TRect{x, y, x + picture.Width(), y + picture.Height()}.Intersect(bounds).Intersect(clip_);
  // Counted even when wholly clipped away, so ReleaseUnused keeps the picture while the cell has
  // it.
  const PictureId id = pictures_.Show(cell, picture);
  if (!shown.Empty()) target_.DrawPicture(id, shown.Offset(-x, -y), {shown.left, shown.top});
}

void SubtractRect(std::vector<TRect>& from, const TRect& hole) {
  if (hole.Empty()) return;
  std::vector<TRect> left;
  for (const TRect& r : from) {
    const TRect cut = r.Intersect(hole);
    if (cut.Empty()) {
      left.push_back(r);
      continue;
    }
    // Bands above and below the hole, then the pieces beside it.
    const TRect pieces[] = {{r.left, r.top, r.right, cut.top},
                            {r.left, cut.bottom, r.right, r.bottom},
                            {r.left, cut.top, cut.left, cut.bottom},
                            {cut.right, cut.top, r.right, cut.bottom}};
    // A piece is empty where the hole reaches that edge of the rectangle; a hole covering all of
    // it leaves none.
    for (const TRect& p : pieces)
      if (!p.Empty()) left.push_back(p);
  }
  from = std::move(left);
}
