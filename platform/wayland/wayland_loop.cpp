// The loop's hooks: the display's events, and libdecor's where it draws the frame.
#include "platform/wayland/wayland_internal.h"

#include <poll.h>

#include <cerrno>

#include "platform/errors.h"

namespace wayland {

// Where libdecor draws the frame, its plugin dispatches: it may have events and work of its own
// besides the display's queue (the GTK plugin does), and it reads the display's queue as well.
// Never while a read is prepared: the plugin prepares its own. Nor once the compositor has hung
// up: the GTK plugin's toolkit has a connection of its own and ends the process when it finds
// it closed, while our own read tells why in one line.
void WaylandBackend::Dispatch() {
  auto hung_up = [this] {
    pollfd connection{wl_display_get_fd(display_), 0, 0};
    return poll(&connection, 1, 0) > 0 && (connection.revents & (POLLHUP | POLLERR)) != 0;
  };
  const int dispatched = decor_ != nullptr && !hung_up() ? libdecor_dispatch(decor_, 0)
                                                         : wl_display_dispatch_pending(display_);
  callback_error_.Raise();
  if (dispatched < 0 || wl_display_get_error(display_) != 0) ConnectionLost();
  if (!decor_error_.empty()) throw PlatformError(Where() + ": " + decor_error_);
  if (client_side_answered_) UseClientSideFrame();
}

// Events are read only between prepare_read and read_events, so no event can sit in the queue
// unseen while the loop sleeps.
std::optional<short> WaylandBackend::BeforeWait() {
  Dispatch();
  if (loop_.Quitting()) return std::nullopt;
  while (wl_display_prepare_read(display_) != 0) Dispatch();
  // Requests may be sent while prepared to read; what fails now must not leave it prepared.
  short events = POLLIN;
  try {
    PaintPending();
    if (wl_display_flush(display_) < 0) {
      if (errno != EAGAIN) ConnectionLost();
      events |= POLLOUT;  // the rest goes when the socket has room
    }
  } catch (...) {
    wl_display_cancel_read(display_);
    throw;
  }
  return events;
}

void WaylandBackend::AfterWait(short revents) {
  if (!(revents & (POLLIN | POLLERR | POLLHUP))) {
    wl_display_cancel_read(display_);
    if (revents == 0) return;
  } else if (wl_display_read_events(display_) < 0) {
    ConnectionLost();
  }
  Dispatch();
}

void WaylandBackend::Run() {
  if (compositor_ == nullptr) throw PlatformError("The window system is not initialized");
  loop_.Run(*this, *delivery_);
  wl_display_flush(display_);
}

}  // namespace wayland
