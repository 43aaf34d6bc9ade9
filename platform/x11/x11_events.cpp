// The events, the paints of the areas waiting, and the loop's hooks.
#include "platform/x11/x11_internal.h"

#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>

#include "platform/errors.h"

namespace x11 {

namespace {

// How often a link that is draining is looked at where poll cannot wait for it to be empty.
constexpr int kDrainLookMs = 20;
// Fewer unsent bytes than this drain too soon to time.
constexpr int kLeastTimedBytes = 4096;

}  // namespace

void X11Backend::InvalidateRect(const TRect& area) {
  AddDamage(pending_, area.Intersect(DeviceClient()));
}

int X11Backend::Unsent() const {
  int unsent = 0;
  // A descriptor that cannot tell counts as drained: paints then go out as they come.
  if (ioctl(Fd(), TIOCOUTQ, &unsent) != 0) return 0;
  return unsent;
}

// A paint whose copies queue behind bytes the link has not taken yet reaches the server late,
// showing a second that has passed by then. So while the link holds bytes of ours, the areas
// stay marked and nothing is drawn; once it has drained, they are painted once, as the face is
// then. A local server takes everything at once, and every tick paints as it comes.
bool X11Backend::PaintPending() {
  // Areas changed while unmapped come back through Expose when the window is shown again.
  if (!mapped_) pending_.clear();
  if (pending_.empty() || Unsent() > 0) return false;
  // Taken first: a paint may invalidate again, for the next round.
  std::vector<TRect> areas;
  areas.swap(pending_);
  for (const TRect& area : areas) delivery_->Deliver([&] { client_->PaintArea(area, *this); });
  FinishPaint();
  face_shown_ = true;
  return true;
}

// What was just flushed and the link has not taken yet, timed from now.
void X11Backend::StartDrain() {
  draining_bytes_ = Unsent();
  draining_since_ = std::chrono::steady_clock::now();
}

void X11Backend::NoteDrained() {
  if (draining_bytes_ == 0 || Unsent() > 0) return;
  // The slower of the last two drains: what is on its way when the queue empties makes a quick
  // one look quicker than the link is, and one slow hiccup of a busy server is forgotten.
  if (draining_bytes_ >= kLeastTimedBytes) {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - draining_since_;
    const double rate = draining_bytes_ / std::max(took.count(), 1e-6);
    link_bytes_per_second_ = last_timed_rate_ > 0 ? std::min(last_timed_rate_, rate) : rate;
    last_timed_rate_ = rate;
    link_seen_slow_ |= draining_bytes_ >= kLeastSlowDrain && rate < kSlowLinkBytesPerSecond;
  }
  draining_bytes_ = 0;
}

void X11Backend::HandleEvent(const xcb_generic_event_t& event) {
  switch (event.response_type & 0x7F) {
    case 0:  // an error answering one of our requests
      OnXError(reinterpret_cast<const xcb_generic_error_t&>(event));
      break;
    case XCB_EXPOSE: {
      const auto& e = reinterpret_cast<const xcb_expose_event_t&>(event);
      // The server has filled it with the window's background; the face's part is painted.
      if (e.window == window_)
        InvalidateRect({e.x - offset_.x, e.y - offset_.y, e.x + e.width - offset_.x,
                        e.y + e.height - offset_.y});
      break;
    }
    case XCB_CONFIGURE_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
      if (e.window == window_ && (e.width != room_width_ || e.height != room_height_)) {
        room_width_ = e.width;
        room_height_ = e.height;
        FitRoom();
      }
      break;
    }
    case XCB_MAP_NOTIFY:
      if (reinterpret_cast<const xcb_map_notify_event_t&>(event).window == window_) mapped_ = true;
      break;
    case XCB_UNMAP_NOTIFY:
      if (reinterpret_cast<const xcb_unmap_notify_event_t&>(event).window == window_)
        mapped_ = false;
      break;
    case XCB_PROPERTY_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_property_notify_event_t&>(event);
      if ((e.window == screen_->root && e.atom == XCB_ATOM_RESOURCE_MANAGER) ||
          (e.window == xsettings_owner_ && e.atom == scale_atoms_.xsettings_settings))
        scale_stale_ = true;
      break;
    }
    case XCB_DESTROY_NOTIFY:
      // The settings manager gone: the scale falls back to the next source.
      if (const auto window = reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window;
          window == xsettings_owner_ && window != XCB_WINDOW_NONE) {
        xsettings_owner_ = XCB_WINDOW_NONE;
        scale_stale_ = true;
      }
      // Only another client destroys it: we do so only after the loop.
      if (reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window == window_) {
        window_ = 0;
        mapped_ = false;
        window_destroyed_ = true;
      }
      break;
    case XCB_CLIENT_MESSAGE: {
      const auto& e = reinterpret_cast<const xcb_client_message_event_t&>(event);
      if (e.window == window_ && e.type == wm_protocols_ && e.format == 32 &&
          e.data.data32[0] == wm_delete_window_)
        delivery_->Deliver([this] { client_->CloseRequested(); });
      // Answered as it came, but to the root, where the window manager listens; it goes out
      // with the loop's next flush.
      if (e.window == window_ && e.type == wm_protocols_ && e.format == 32 &&
          e.data.data32[0] == net_wm_ping_) {
        xcb_client_message_event_t pong = e;
        pong.response_type = XCB_CLIENT_MESSAGE;
        pong.window = screen_->root;
        xcb_send_event(connection_, 0, screen_->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&pong));
      }
      // A new settings manager (ICCCM's MANAGER: time, selection, owner).
      if (e.window == screen_->root && e.type == manager_ && e.format == 32 &&
          e.data.data32[1] == scale_atoms_.xsettings_selection)
        scale_stale_ = true;
      break;
    }
    default:
      break;
  }
}

// Every event XCB has, then the paints and the icon; a queued event (read while flushing, where
// poll would not see it) sends the loop round again at once.
std::optional<short> X11Backend::BeforeWait() {
  while (const Event event{xcb_poll_for_event(connection_)}) {
    HandleEvent(*event);
    if (loop_.Quitting()) return std::nullopt;
  }
  CheckConnection();
  if (window_destroyed_) throw PlatformError("the window was destroyed by another program");
  // Once for all the changes at hand: a desktop changing several settings reads them once.
  if (scale_stale_) {
    scale_stale_ = false;
    FollowDesktopScale();
  }
  // Flushed first, so that what the paint waits for is all in the socket, where it can be seen.
  if (xcb_flush(connection_) <= 0) CheckConnection();
  NoteDrained();
  const bool painted = PaintPending();
  if (xcb_flush(connection_) <= 0) CheckConnection();
  if (painted) StartDrain();
  SendIconPiece();
  if (const Event queued{xcb_poll_for_queued_event(connection_)}) {
    HandleEvent(*queued);
    return std::nullopt;
  }
  // A hang-up on the X connection shows as an error on the next read.
  wait_limit_ms_ = -1;
  const bool waiting = (mapped_ && !pending_.empty()) || (face_shown_ && !icon_.empty());
  if (!waiting || Unsent() == 0) return POLLIN;
  // Writable tells of room in the socket, not of an empty one: where it says so with bytes
  // still unsent, the next wait only lasts a moment, and looks again.
  if (!writable_queued_) return POLLIN | POLLOUT;
  wait_limit_ms_ = kDrainLookMs;
  return POLLIN;
}

void X11Backend::AfterWait(short revents) {
  writable_queued_ = (revents & POLLOUT) != 0;
}

void X11Backend::Run() {
  if (connection_ == nullptr) throw PlatformError("The window system is not initialized");
  loop_.Run(*this, *delivery_);
  xcb_flush(connection_);
}

}  // namespace x11
