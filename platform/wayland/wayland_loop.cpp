// The loop's hooks: the display's events, and libdecor's where it draws the frame.
#include "platform/wayland/wayland_internal.h"

#include <poll.h>

#include <cerrno>

#include "platform/errors.h"

namespace wayland {

// What the callbacks of a dispatch recorded is raised once it is done, outside libwayland.
void WaylandBackend::Dispatched(int result) {
  callback_error_.Raise();
  if (result < 0 || wl_display_get_error(display_) != 0) ConnectionLost();
  if (!decor_error_.empty()) throw PlatformError(Where() + ": " + decor_error_);
  if (client_side_answered_) UseClientSideFrame();
}

// Where libdecor draws the frame, its plugin dispatches: it may have work of its own besides the
// display's queue (the GTK plugin runs its toolkit's), and it reads the display itself, so it
// is called instead of our own read. Never while a read is prepared: the plugin prepares its
// own. Nor once the compositor has hung up: the GTK plugin's toolkit has a connection of its
// own and ends the process when it finds it closed, while our own read tells why in one line.
void WaylandBackend::DispatchDecor() {
  Dispatched(libdecor_dispatch(decor_, 0));
}

// Events are read only between prepare_read and read_events, so no event can sit in the queue
// unseen while the loop sleeps.
std::optional<short> WaylandBackend::BeforeWait() {
  // A plugin that waits on a descriptor of its own is not woken by the display: it is given its
  // turn at every wake.
  if (decor_ != nullptr && !decor_on_display_ && !hung_up_)
    DispatchDecor();
  else
    Dispatched(0);  // what a tick's requests may have recorded
  if (loop_.Quitting()) return std::nullopt;
  // Events queued by a round trip since the last wait; the plugins read from the same queue.
  while (wl_display_prepare_read(display_) != 0) Dispatched(wl_display_dispatch_pending(display_));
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

// One read of the display per wake, and none where only a timer woke the loop. A hang-up is
// seen by the same poll.
void WaylandBackend::AfterWait(short revents) {
  hung_up_ = (revents & (POLLHUP | POLLERR)) != 0;
  if (!(revents & (POLLIN | POLLERR | POLLHUP))) {
    wl_display_cancel_read(display_);
    // A plugin's toolkit may have timers of its own (the GTK plugin's), which only its dispatch
    // runs, and a tick may bring no event from the display: a timer's wake gives it its turn.
    if (decor_ != nullptr && decor_on_display_) DispatchDecor();
    return;
  }
  if (decor_ != nullptr && decor_on_display_ && !hung_up_) {
    wl_display_cancel_read(display_);
    DispatchDecor();
    return;
  }
  if (wl_display_read_events(display_) < 0) ConnectionLost();
  Dispatched(wl_display_dispatch_pending(display_));
}

void WaylandBackend::Run() {
  if (compositor_ == nullptr) throw PlatformError("The window system is not initialized");
  loop_.Run(*this, *delivery_);
  wl_display_flush(display_);
}

}  // namespace wayland
