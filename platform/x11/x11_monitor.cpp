// Finds where the primary monitor is.
#include "platform/x11/x11_internal.h"

#include <xcb/randr.h>
#include <xcb/xinerama.h>

namespace x11 {

namespace {

// Reads the answer to `cookie`. An error in its place counts as no answer: a server without
// an extension's newer requests answers them so.
template <class T, class Cookie>
XcbOwned<T> Answer(xcb_connection_t* c,
                   T* (*read)(xcb_connection_t*, Cookie, xcb_generic_error_t**), Cookie cookie) {
  xcb_generic_error_t* error = nullptr;
  T* reply = read(c, cookie, &error);
  std::free(error);
  return XcbOwned<T>(reply);
}

// XCB caches this answer and owns it, so it must not be freed or put in a Reply.
bool HasExtension(xcb_connection_t* c, xcb_extension_t* extension) {
  const xcb_query_extension_reply_t* data = xcb_get_extension_data(c, extension);
  return data != nullptr && data->present;
}

}  // namespace

// Asks for RandR's primary monitor and Xinerama's screens together. The answers that do not
// count are read all the same, so that none stays queued (a server without RandR 1.5 answers
// the monitors with an error).
void X11Backend::AskPrimaryScreen() {
  // Overwriting an unread question would lose its cookies and leave their answers queued in XCB.
  DiscardScreenQuestion();
  ScreenQuestion q;
  // Kept with the cookies: reading and discarding touch only the requests that were really sent.
  q.randr = HasExtension(connection_, &xcb_randr_id);
  if (q.randr) {
    q.version = xcb_randr_query_version(connection_, 1, 5);
    // Sent without waiting for the version, which saves a round trip; the last argument asks for
    // active monitors only.
    q.monitors = xcb_randr_get_monitors(connection_, screen_->root, 1);
  }
  q.xinerama = HasExtension(connection_, &xcb_xinerama_id);
  if (q.xinerama) {
    q.active = xcb_xinerama_is_active(connection_);
    q.screens = xcb_xinerama_query_screens(connection_);
  }
  screen_question_ = q;
}

void X11Backend::DiscardScreenQuestion() {
  if (!screen_question_) return;
  const ScreenQuestion& q = *screen_question_;
  if (q.randr) {
    xcb_discard_reply(connection_, q.version.sequence);
    xcb_discard_reply(connection_, q.monitors.sequence);
  }
  if (q.xinerama) {
    xcb_discard_reply(connection_, q.active.sequence);
    xcb_discard_reply(connection_, q.screens.sequence);
  }
  screen_question_.reset();
}

// The primary monitor is RandR 1.5's, else the first Xinerama screen, else the whole X screen.
std::optional<Rect> X11Backend::PrimaryScreen() {
  if (!screen_question_) AskPrimaryScreen();
  const ScreenQuestion q = *screen_question_;
  screen_question_.reset();
  std::optional<Rect> found;
  if (q.randr) {
    const auto version = Answer(connection_, xcb_randr_query_version_reply, q.version);
    const auto monitors = Answer(connection_, xcb_randr_get_monitors_reply, q.monitors);
    if (version && (version->major_version > 1 || version->minor_version >= 5) && monitors)
      for (auto m = xcb_randr_get_monitors_monitors_iterator(monitors.get()); m.rem > 0 && !found;
           xcb_randr_monitor_info_next(&m))
        if (m.data->primary)
          found = Rect{m.data->x, m.data->y, m.data->x + m.data->width, m.data->y + m.data->height};
  }
  if (q.xinerama) {
    const auto active = Answer(connection_, xcb_xinerama_is_active_reply, q.active);
    const auto screens = Answer(connection_, xcb_xinerama_query_screens_reply, q.screens);
    if (!found && active && active->state != 0 && screens &&
        xcb_xinerama_query_screens_screen_info_length(screens.get()) > 0) {
      const xcb_xinerama_screen_info_t& first =
          *xcb_xinerama_query_screens_screen_info(screens.get());
      found = Rect{first.x_org, first.y_org, first.x_org + first.width, first.y_org + first.height};
    }
  }
  if (found) return found;
  return Rect{0, 0, screen_->width_in_pixels, screen_->height_in_pixels};
}

}  // namespace x11
