// Handles the events, paints the areas waiting, and gives the loop its hooks.
#include "platform/x11/x11_internal.h"

#include <poll.h>
#include <xcb/xcbext.h>

#include <algorithm>

#include "platform/damage.h"
#include "platform/errors.h"

namespace x11 {

void X11Backend::InvalidateRect(const Rect& area) {
  AddDamage(pending_, area.Intersect(DeviceClient()));
}

std::int64_t X11Backend::NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void X11Backend::BeginTimed() {
  if (xcb_flush(connection_) <= 0) CheckConnection();
  written_before_ = xcb_total_written(connection_);
  begun_ns_ = NowNs();
}

void X11Backend::EndTimed() {
  SendMarker();
  meter_.Sent(begun_ns_, written_after_ - written_before_);
}

// The marker is a GetInputFocus, because it is the cheapest request the server answers: 4 bytes
// out and 32 back.
void X11Backend::SendMarker() {
  marker_ = xcb_get_input_focus(connection_);
  if (xcb_flush(connection_) <= 0) CheckConnection();
  written_after_ = xcb_total_written(connection_);
}

bool X11Backend::ReadMarker() {
  void* reply = nullptr;
  xcb_generic_error_t* error = nullptr;
  if (!marker_ || xcb_poll_for_reply(connection_, marker_->sequence, &reply, &error) == 0)
    return false;
  std::free(reply);
  std::free(error);
  marker_.reset();
  meter_.Answered(NowNs());
  return true;
}

// A paint whose copies queue behind bytes the link has not carried yet reaches the server late,
// showing a second that has passed by then. So while bytes of ours are in flight, the areas
// stay marked and nothing is drawn; once the server has said it took them, they are painted
// once, as the face is then. Where the link is not known to be fast, each paint is timed, so
// that the next one knows when it has arrived; a fast link takes every paint at once, and
// every tick paints as it comes, without markers.
bool X11Backend::PaintPending() {
  // Areas changed while unmapped come back through Expose when the window is shown again.
  if (!mapped_) pending_.clear();
  if (pending_.empty() || marker_) return false;
  const bool timed = !meter_.Fast();
  // The pictures waiting for the first paint go first, on their own: a paint behind them would
  // show its second only once they had passed.
  if (timed && !pictures_sent_) {
    BeginTimed();
    SendWaitingPictures();
    EndTimed();
    return false;
  }
  if (timed) BeginTimed();
  // The areas are taken before the paint, since a paint may invalidate again for the next round.
  std::vector<Rect> areas;
  areas.swap(pending_);
  // An area was marked at the size the face had then, and a change of scale since may have made
  // the face smaller, so each is clipped to the face as it is now.
  for (const Rect& marked : areas)
    if (const Rect area = marked.Intersect(DeviceClient()); !area.Empty())
      delivery_->Deliver([&] { client_->PaintArea(area, *this); });
  if (FinishPaint()) face_shown_ = true;
  if (timed) EndTimed();
  return true;
}

void X11Backend::HandleEvent(const xcb_generic_event_t& event) {
  switch (event.response_type & 0x7F) {
    case 0:  // an error answering one of our requests
      OnXError(reinterpret_cast<const xcb_generic_error_t&>(event));
      break;
    case XCB_EXPOSE: {
      const auto& e = reinterpret_cast<const xcb_expose_event_t&>(event);
      // The server has filled the area with the window's background; the part of it that the
      // face covers is painted again.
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
      // When the settings manager goes, the scale falls back to the next source.
      if (const auto window = reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window;
          window == xsettings_owner_ && window != XCB_WINDOW_NONE) {
        xsettings_owner_ = XCB_WINDOW_NONE;
        scale_stale_ = true;
      }
      // Only another client can have destroyed the window, since we destroy it only after the
      // loop.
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
      // A ping is answered with the message as it came, but sent to the root, where the window
      // manager listens; it goes out with the loop's next flush.
      if (e.window == window_ && e.type == wm_protocols_ && e.format == 32 &&
          e.data.data32[0] == net_wm_ping_) {
        xcb_client_message_event_t pong = e;
        pong.response_type = XCB_CLIENT_MESSAGE;
        pong.window = screen_->root;
        xcb_send_event(connection_, 0, screen_->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&pong));
      }
      // A new settings manager announces itself by ICCCM's MANAGER message (time, selection,
      // owner).
      if (e.window == screen_->root && e.type == manager_ && e.format == 32 &&
          e.data.data32[1] == scale_atoms_.xsettings_selection)
        scale_stale_ = true;
      break;
    }
    default:
      break;
  }
}

// Handles every event XCB has, then paints and sends the icon. An event queued while flushing
// is one that poll would not see, so it sends the loop round again at once.
std::optional<short> X11Backend::BeforeWait() {
  while (const Event event{xcb_poll_for_event(connection_)}) {
    HandleEvent(*event);
    if (loop_.Quitting()) return std::nullopt;
  }
  ReleaseAnswered();
  CheckConnection();
  if (window_destroyed_) throw PlatformError("the window was destroyed by another program");
  // The scale is read once for all the changes at hand, so a desktop that changes several
  // settings at once is read once.
  if (scale_stale_) {
    scale_stale_ = false;
    FollowDesktopScale();
  }
  if (xcb_flush(connection_) <= 0) CheckConnection();
  ReadMarker();
  // Bytes written outside a paint (pictures made for a new scale) are followed by a marker too,
  // so that the next paint waits for them.
  if (face_shown_ && !marker_ && !meter_.Fast() &&
      xcb_total_written(connection_) - written_after_ >= LinkMeter::kLeastTimedBytes) {
    SendMarker();
    meter_.SentUntimed();
  }
  PaintPending();
  SendIconPiece();
  AskToRelease();
  // What was drawn goes now, not at the next wake.
  if (xcb_flush(connection_) <= 0) CheckConnection();
  // A reply or event read while writing, where poll would not see it, sends the loop round
  // again at once.
  if (ReadMarker() || ReleaseAnswered()) return std::nullopt;
  if (const Event queued{xcb_poll_for_queued_event(connection_)}) {
    HandleEvent(*queued);
    return std::nullopt;
  }
  // A hang-up on the X connection shows as an error on the next read.
  return POLLIN;
}

void X11Backend::AfterWait(short) {}

void X11Backend::Run() {
  if (connection_ == nullptr) throw PlatformError("The window system is not initialized");
  loop_.Run(*this, *delivery_);
  xcb_flush(connection_);
}

}  // namespace x11
