/*
 * Paints either through the window system, by picture id, or straight into a bitmap in memory. For
 * the first way the cache links each block of pixels to the cells showing it, and each cell points
 * back at its block; Show, Release and the cache's destructor keep both directions in step.
 * Pictures without cells or keepers stay until ReleaseUnused.
 */
#include "platform/components/canvas.h"

#include <algorithm>
#include <cstring>

PictureCache::~PictureCache() {
  // Cells may outlive the cache, so their pointers are cleared before the blocks they point at are
  // freed.
  for (Held& h : held_) {
    for (Known& k : h.known)
      for (PictureHold* cell : k.cells) cell->shown_ = nullptr;
    window_system_.RemovePicture(h.id);
  }
}

std::pair<PictureCache::Held*, PictureCache::Known*> PictureCache::Find(const Bitmap32& picture) {
  for (Held& h : held_)
    for (Known& k : h.known)
      if (k.pixels.SharesPixelsWith(picture)) return {&h, &k};
  // Compared only when first met: equal pictures decoded twice are held once.
  for (Held& h : held_)
    if (h.known.front().pixels == picture) return {&h, &h.known.emplace_back(Known{picture, {}})};
  Held& made = held_.emplace_back();
  try {
    // The view is taken from the stored copy, not from the argument, so its bytes last as long as
    // the entry.
    Known& handed = made.known.emplace_back(Known{picture, {}});
    made.id = window_system_.AddPicture(handed.pixels.View());
    return {&made, &handed};
  } catch (...) {
    held_.pop_back();
    throw;
  }
}

PictureId PictureCache::Show(PictureHold& cell, const Bitmap32& picture) {
  const auto [held, known] = Find(picture);
  // Compares blocks, not ids: an equal picture with other pixels has the same id, yet the cell
  // must move to its block, or that block could be dropped as unused while shown.
  if (cell.shown_ != known) {
    // Growing the list is the step that can throw. Done first, a failure leaves the cell holding
    // its former picture.
    known->cells.reserve(known->cells.size() + 1);  // nothing below fails once given back
    cell.Release();
    known->cells.push_back(&cell);
    cell.shown_ = known;
  }
  return held->id;
}

void PictureCache::ReleaseUnused() {
  for (auto it = held_.begin(); it != held_.end();) {
    // Equal pixels nothing shows or keeps are forgotten; the first stay while the picture does.
    std::erase_if(it->known,
                  [&](const Known& k) { return &k != &it->known.front() && k.Unused(); });
    // One used block is enough to keep the picture, even when the first block itself is unused.
    if (!std::all_of(it->known.begin(), it->known.end(),
                     [](const Known& k) { return k.Unused(); })) {
      ++it;
      continue;
    }
    window_system_.RemovePicture(it->id);
    it = held_.erase(it);
  }
}

void PictureHold::Release() noexcept {
  if (shown_ == nullptr) return;
  std::erase(shown_->cells, this);
  shown_ = nullptr;
}

void TCanvas::FillRect(const TRect& area, Rgb color) {
  const TRect r = area.Intersect(clip_);
  if (r.Empty()) return;
  if (target_ != nullptr) return target_->FillRect(r, color);
  // The clip may reach past the bitmap, so the area is cut to its size before rows are written.
  const TRect in = r.Intersect({0, 0, memory_->Width(), memory_->Height()});
  const std::uint8_t pixel[4] = {color.b, color.g, color.r, 255};
  for (int y = in.top; y < in.bottom; ++y) {
    std::uint8_t* row = memory_->MutableRow(y).data();
    for (int x = in.left; x < in.right; ++x) std::memcpy(row + x * 4, pixel, 4);
  }
}

void TCanvas::Draw(PictureHold& cell, int x, int y, const Bitmap32& picture, const TRect& bounds) {
  if (picture.Empty()) {
    cell.Release();
    return;
  }
  const TRect shown =
      TRect{x, y, x + picture.Width(), y + picture.Height()}.Intersect(bounds).Intersect(clip_);
  if (target_ != nullptr) {
    const PictureId id = pictures_->Show(cell, picture);
    if (!shown.Empty()) target_->DrawPicture(id, shown.Offset(-x, -y), {shown.left, shown.top});
    return;
  }
  // Pixels are copied at once here, so the cell needs nothing kept in the window system.
  cell.Release();
  const TRect in = shown.Intersect({0, 0, memory_->Width(), memory_->Height()});
  // Meaningless when the area is empty, as its width may then be negative; the loop's Empty test
  // keeps it from being used. With a picture at x = -5, y = -3 and an area starting at (0, 0), the
  // first copy reads picture row 3 from byte 20. Alpha is copied as it is, without blending.
  const std::size_t span = static_cast<std::size_t>(in.Width()) * 4;
  for (int row = in.top; !in.Empty() && row < in.bottom; ++row)
    std::memcpy(memory_->MutableRow(row).data() + static_cast<std::size_t>(in.left) * 4,
                picture.Row(row - y).data() + static_cast<std::size_t>(in.left - x) * 4, span);
}

// Splits each rectangle into at most four pieces that don't overlap. Cutting {2, 3, 5, 6} out of
// {0, 0, 10, 10} leaves {0, 0, 10, 3}, {0, 6, 10, 10}, {0, 3, 2, 6} and {5, 3, 10, 6}.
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
