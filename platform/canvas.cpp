#include "platform/canvas.h"

#include <algorithm>

PictureCache::~PictureCache() {
  std::vector<PictureId> released;
  for (const Entry& e : entries_)
    if (std::find(released.begin(), released.end(), e.id) == released.end()) {
      window_system_.RemovePicture(e.id);
      released.push_back(e.id);
    }
}

PictureId PictureCache::Find(const Bitmap32& picture) {
  for (const Entry& e : entries_)
    if (e.picture.SharesPixelsWith(picture)) return e.id;
  // Compared only when first met: equal pictures decoded twice are held once.
  for (const Entry& e : entries_)
    if (e.picture == picture) {
      const PictureId id = e.id;
      entries_.push_back({picture, id, 1});
      return id;
    }
  // A window system may keep the picture by sharing its pixels too; those holders are not
  // users of the picture.
  const long before = picture.SharedBy();
  const PictureId id = window_system_.AddPicture(picture);
  const long by_backend = picture.SharedBy() - before;
  entries_.push_back({picture, id, 1 + by_backend});
  return id;
}

void PictureCache::ReleaseUnused() {
  for (std::size_t i = 0; i < entries_.size();) {
    if (entries_[i].picture.SharedBy() > entries_[i].own_holders) {
      ++i;
      continue;
    }
    const PictureId id = entries_[i].id;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    if (std::none_of(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; }))
      window_system_.RemovePicture(id);
  }
}

void TCanvas::FillRect(const TRect& area, Rgb color) {
  const TRect r = area.Intersect(clip_);
  if (!r.Empty()) target_.FillRect(r, color);
}

void TCanvas::Draw(int x, int y, const Bitmap32& picture, const TRect& bounds) {
  if (picture.Empty()) return;
  const TRect shown =
      TRect{x, y, x + picture.Width(), y + picture.Height()}.Intersect(bounds).Intersect(clip_);
  if (shown.Empty()) return;
  target_.DrawPicture(pictures_.Find(picture), shown.Offset(-x, -y), {shown.left, shown.top});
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
    for (const TRect& p : pieces)
      if (!p.Empty()) left.push_back(p);
  }
  from = std::move(left);
}
