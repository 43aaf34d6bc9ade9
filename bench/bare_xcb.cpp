// The least an X11 clock does, as a reference for the benchmarks: one window of the clock's
// size, filled at each expose, and one rectangle filled anew each second. Plain XCB.
#include <poll.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// Opens one window, then loops: drain events, flush, sleep until the next second or until the
// server sends something, and queue a fill if the second has changed.
int main() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fputs("bare_xcb: cannot open the display\n", stderr);
    return 1;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  // Values must follow the order of the mask bits: back pixel before event mask.
  const std::uint32_t values[] = {screen->black_pixel, XCB_EVENT_MASK_EXPOSURE};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 780, 149, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  const char title[] = "bare";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      sizeof title - 1, title);
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, window, XCB_GC_FOREGROUND, &screen->white_pixel);
  xcb_map_window(c, window);
  xcb_flush(c);
  std::uint32_t second = 0;
  for (;;) {
    // Drained before sleeping, since events already read into XCB's queue would not wake poll.
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
      // The top bit only marks events sent by another client.
      if ((event->response_type & 0x7F) == XCB_EXPOSE) {
        const xcb_rectangle_t all{0, 0, 780, 149};
        xcb_poly_fill_rectangle(c, window, gc, 1, &all);
      }
      std::free(event);
    }
    // A null event can also mean a lost connection.
    if (xcb_connection_has_error(c)) return 1;
    // Also sends the cell fill queued at the end of the previous turn.
    xcb_flush(c);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    // Stays within 1 to 1000 ms: at .250 s it waits 750.
    poll(&fd, 1, static_cast<int>(1000 - now.tv_nsec / 1000000));
    clock_gettime(CLOCK_REALTIME, &now);
    // An early wake within the same second draws nothing.
    if (static_cast<std::uint32_t>(now.tv_sec) != second) {
      second = static_cast<std::uint32_t>(now.tv_sec);
      const std::uint32_t pixel = (second & 1) ? screen->white_pixel : screen->black_pixel;
      xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &pixel);
      const xcb_rectangle_t cell{662, 0, 100, 149};
      xcb_poly_fill_rectangle(c, window, gc, 1, &cell);
    }
  }
}
