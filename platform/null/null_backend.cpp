/*
 * Plays the window system in memory: paints and ticks reach the client through the Delivery, the
 * canvas draws into `screen`, and Run jumps a simulated clock from one due tick to the next
 * without sleeping. Initialize and CreateMainWindow must come before a paint, which calls through
 * the pointers they set.
 */
#include "platform/null/null_backend.h"

#include <algorithm>

#include "platform/errors.h"

void ScreenCanvas::FillRect(const Rect& area, Rgb color) {
  ++backend_.fills;
  Bitmap32 fill(area.Width(), area.Height());
  fill.Fill(color);
  backend_.screen.Blit(fill, area.left, area.top);
}

// The lookup comes first, so an id that is not held throws before a draw is recorded.
void ScreenCanvas::DrawPicture(PictureId picture, const Rect& source, Point at) {
  const auto held = backend_.pictures.find(picture);
  if (held == backend_.pictures.end()) throw UnknownPicture(picture);
  backend_.draws.push_back({picture, source, at});
  const Bitmap32& from = held->second;
  Bitmap32 part(source.Width(), source.Height());
  // Rows are cut in bytes: at four bytes a pixel, a source.left of 3 skips 12.
  const std::size_t left = static_cast<std::size_t>(source.left) * Bitmap32::kBytesPerPixel;
  for (int y = 0; y < source.Height(); ++y) {
    const auto row = from.Row(source.top + y).subspan(left, part.RowBytes());
    std::copy(row.begin(), row.end(), part.MutableRow(y).begin());
  }
  backend_.screen.Blit(part, at.x, at.y);
}

void NullBackend::CreateMainWindow(const WindowLayout& s, WindowClient& c) {
  layout = s;
  client = &c;
  screen = Bitmap32(s.client_width, s.client_height);
  screen.Fill({255, 0, 255});  // what no paint has reached yet shows
  log.push_back("window");
}

PictureId NullBackend::AddPicture(const Bitmap32& picture) {
  ++pictures_added;
  pictures[next_picture_] =
      copy_pictures ? Bitmap32(picture.Width(), picture.Height(), picture.Bytes()) : picture;
  return next_picture_++;
}

// The interval must not be 0, as it divides the clock. At 1300 ms an interval of 1000 first ticks
// at 2000; started at exactly 2000, it waits until 3000.
int NullBackend::StartTimer(int interval_ms, std::function<void()> tick) {
  if (refuse_timers) throw OutOfResources(kNoTimersAvailable);
  // On the grid of the loop's clock, as real timers are on the wall clock's.
  const long long next = (now_ms / interval_ms + 1) * interval_ms;
  timers[next_id_] = {interval_ms, std::move(tick), next};
  log.push_back("timer");
  return next_id_++;
}

void NullBackend::Tick(int id, int count) {
  for (int i = 0; i < count; ++i) {
    // Looked up anew each round: an earlier tick may have stopped the timer, which ends the rest.
    auto it = timers.find(id);
    if (it == timers.end()) return;
    const std::function<void()> tick = it->second.tick;  // the tick may stop its timer
    delivery->Deliver(tick);
  }
}

void NullBackend::Paint(const Rect& area) {
  ScreenCanvas canvas(*this);
  delivery->Deliver([&] { client->PaintArea(area, canvas); });
}

void NullBackend::SetScale(ScreenScale scale) {
  screen = Bitmap32(static_cast<int>(scale.Round(layout.client_width)),
                    static_cast<int>(scale.Round(layout.client_height)));
  screen.Fill({255, 0, 255});
  const Rect device{0, 0, screen.Width(), screen.Height()};
  // Without an answer the old position stays. The client places the window before it hears of the
  // new scale.
  delivery->Deliver([&] {
    if (const std::optional<Point> at = client->PositionAtSize(device)) position = at;
  });
  delivery->Deliver([&] { client->ScaleChanged(scale); });
}

std::vector<Rect> NullBackend::PaintInvalidated() {
  std::vector<Rect> areas;
  // Emptied before painting, so areas invalidated by a paint wait for the next call.
  areas.swap(pending);
  for (const Rect& area : areas) Paint(area);
  return areas;
}

void NullBackend::Run() {
  quit = false;
  if (script) {
    script(*this);
    if (!quit && client != nullptr) delivery->Deliver([this] { client->CloseRequested(); });
    return;
  }
  while (!quit) {
    if (client != nullptr) PaintInvalidated();
    if (quit || timers.empty()) return;  // with no timer nothing more can happen
    // Of timers due at the same moment the lowest id goes first, since only a strictly earlier one
    // replaces it.
    auto next = timers.begin();
    for (auto it = timers.begin(); it != timers.end(); ++it)
      if (it->second.next_ms < next->second.next_ms) next = it;
    now_ms = next->second.next_ms;
    // Set again for its next tick, as a window system's one-shot timer is.
    if (refuse_timers) throw OutOfResources(kNoTimersAvailable);
    // Moved on before the tick runs, because the tick may stop this timer and leave `next`
    // invalid.
    next->second.next_ms += next->second.interval_ms;
    Tick(next->first);
  }
}
