// Where the primary monitor is.
#include "platform/x11/x11_internal.h"

#include <xcb/randr.h>
#include <xcb/xinerama.h>

namespace x11 {

namespace {

// A reply of XCB's, freed with the reply.
template <class T>
struct Reply {
  T* p = nullptr;
  explicit Reply(T* reply) : p(reply) {}
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply() { std::free(p); }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

bool HasExtension(xcb_connection_t* c, xcb_extension_t* extension) {
  const xcb_query_extension_reply_t* data = xcb_get_extension_data(c, extension);
  return data != nullptr && data->present;
}

}  // namespace

// The primary monitor (RandR 1.5), else the first Xinerama screen, else the whole X screen.
std::optional<TRect> X11Backend::PrimaryScreen() {
  if (HasExtension(connection_, &xcb_randr_id)) {
    const Reply version(xcb_randr_query_version_reply(
        connection_, xcb_randr_query_version(connection_, 1, 5), nullptr));
    if (version && (version->major_version > 1 || version->minor_version >= 5)) {
      const Reply monitors(xcb_randr_get_monitors_reply(
          connection_, xcb_randr_get_monitors(connection_, screen_->root, 1), nullptr));
      if (monitors)
        for (auto m = xcb_randr_get_monitors_monitors_iterator(monitors.p); m.rem > 0;
             xcb_randr_monitor_info_next(&m))
          if (m.data->primary)
            return TRect{m.data->x, m.data->y, m.data->x + m.data->width,
                         m.data->y + m.data->height};
    }
  }
  if (HasExtension(connection_, &xcb_xinerama_id)) {
    const Reply active(
        xcb_xinerama_is_active_reply(connection_, xcb_xinerama_is_active(connection_), nullptr));
    if (active && active->state != 0) {
      const Reply screens(xcb_xinerama_query_screens_reply(
          connection_, xcb_xinerama_query_screens(connection_), nullptr));
      if (screens && xcb_xinerama_query_screens_screen_info_length(screens.p) > 0) {
        const xcb_xinerama_screen_info_t& first =
            *xcb_xinerama_query_screens_screen_info(screens.p);
        return TRect{first.x_org, first.y_org, first.x_org + first.width,
                     first.y_org + first.height};
      }
    }
  }
  return TRect{0, 0, screen_->width_in_pixels, screen_->height_in_pixels};
}

}  // namespace x11
