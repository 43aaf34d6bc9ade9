// Preloaded into the clock by the window_refused case: the X server is made to refuse what
// ZEGAR_REFUSE names ("window" or "gc"), as one without the resources or the visual would. The
// request still goes to the server, with a visual or a drawable it cannot know, so that the
// refusal is the server's own error.
#include <dlfcn.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

bool Refused(const char* what) {
  const char* refuse = std::getenv("ZEGAR_REFUSE");
  return refuse != nullptr && std::strcmp(refuse, what) == 0;
}

template <class Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using CreateWindow = xcb_void_cookie_t (*)(xcb_connection_t*, uint8_t, xcb_window_t, xcb_window_t,
                                           int16_t, int16_t, uint16_t, uint16_t, uint16_t, uint16_t,
                                           xcb_visualid_t, uint32_t, const void*);
using CreateGc = xcb_void_cookie_t (*)(xcb_connection_t*, xcb_gcontext_t, xcb_drawable_t, uint32_t,
                                       const void*);

constexpr xcb_visualid_t kNoSuchVisual = 0x7FFFFFFF;

}  // namespace

extern "C" {

xcb_void_cookie_t xcb_create_window(xcb_connection_t* c, uint8_t depth, xcb_window_t wid,
                                    xcb_window_t parent, int16_t x, int16_t y, uint16_t width,
                                    uint16_t height, uint16_t border_width, uint16_t _class,
                                    xcb_visualid_t visual, uint32_t value_mask,
                                    const void* value_list) {
  static const auto next = Next<CreateWindow>("xcb_create_window");
  return next(c, depth, wid, parent, x, y, width, height, border_width, _class,
              Refused("window") ? kNoSuchVisual : visual, value_mask, value_list);
}

xcb_void_cookie_t xcb_create_window_checked(xcb_connection_t* c, uint8_t depth, xcb_window_t wid,
                                            xcb_window_t parent, int16_t x, int16_t y,
                                            uint16_t width, uint16_t height, uint16_t border_width,
                                            uint16_t _class, xcb_visualid_t visual,
                                            uint32_t value_mask, const void* value_list) {
  static const auto next = Next<CreateWindow>("xcb_create_window_checked");
  return next(c, depth, wid, parent, x, y, width, height, border_width, _class,
              Refused("window") ? kNoSuchVisual : visual, value_mask, value_list);
}

xcb_void_cookie_t xcb_create_gc(xcb_connection_t* c, xcb_gcontext_t cid, xcb_drawable_t drawable,
                                uint32_t value_mask, const void* value_list) {
  static const auto next = Next<CreateGc>("xcb_create_gc");
  return next(c, cid, Refused("gc") ? 0 : drawable, value_mask, value_list);
}

xcb_void_cookie_t xcb_create_gc_checked(xcb_connection_t* c, xcb_gcontext_t cid,
                                        xcb_drawable_t drawable, uint32_t value_mask,
                                        const void* value_list) {
  static const auto next = Next<CreateGc>("xcb_create_gc_checked");
  return next(c, cid, Refused("gc") ? 0 : drawable, value_mask, value_list);
}

}  // extern "C"
