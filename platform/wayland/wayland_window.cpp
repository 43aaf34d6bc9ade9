// The window: its surface, its size as configured, and the xdg toplevel of its own where the
// compositor draws the frame.
#include "platform/wayland/wayland_internal.h"

#include <algorithm>

#include "platform/errors.h"

namespace wayland {

void WaylandBackend::Ping(void*, xdg_wm_base* base, std::uint32_t serial) noexcept {
  xdg_wm_base_pong(base, serial);
}

// xdg_toplevel.configure comes first with the size and states, xdg_surface.configure ends the
// sequence; the size applies from the paint that follows the acknowledgement.
void WaylandBackend::ToplevelConfigure(void* data, xdg_toplevel*, std::int32_t width,
                                       std::int32_t height, wl_array* states) noexcept {
  auto* self = static_cast<WaylandBackend*>(data);
  bool fills_area = false;
  const auto* state = static_cast<const std::uint32_t*>(states->data);
  for (std::size_t i = 0; i < states->size / sizeof *state; ++i) {
    switch (state[i]) {
      case XDG_TOPLEVEL_STATE_MAXIMIZED:
      case XDG_TOPLEVEL_STATE_FULLSCREEN:
      case XDG_TOPLEVEL_STATE_TILED_LEFT:
      case XDG_TOPLEVEL_STATE_TILED_RIGHT:
      case XDG_TOPLEVEL_STATE_TILED_TOP:
      case XDG_TOPLEVEL_STATE_TILED_BOTTOM:
        fills_area = true;
        break;
      default:
        break;
    }
  }
  self->configure_width_ = width;
  self->configure_height_ = height;
  self->configure_fills_area_ = fills_area;
}

void WaylandBackend::XdgSurfaceConfigure(void* data, xdg_surface* surface,
                                         std::uint32_t serial) noexcept {
  auto* self = static_cast<WaylandBackend*>(data);
  xdg_surface_ack_configure(surface, serial);
  self->commit_needed_ = true;
  self->callback_error_.Record([self] {
    self->Configured(self->configure_width_, self->configure_height_, self->configure_fills_area_);
  });
}

void WaylandBackend::DecorationConfigure(void* data, zxdg_toplevel_decoration_v1*,
                                         std::uint32_t mode) noexcept {
  if (mode == ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE)
    static_cast<WaylandBackend*>(data)->client_side_answered_ = true;
}

void WaylandBackend::ToplevelClose(void* data, xdg_toplevel*) noexcept {
  auto* self = static_cast<WaylandBackend*>(data);
  self->delivery_->Deliver([self] { self->client_->CloseRequested(); });
}

void WaylandBackend::CreateMainWindow(const WindowLayout& layout, WindowClient& client) {
  if (compositor_ == nullptr) throw PlatformError("The window system is not initialized");
  if (surface_ != nullptr) throw PlatformError("The main window exists already");
  layout_ = layout;
  client_ = &client;
  width_ = layout.client_width;
  height_ = layout.client_height;
  damage_.SetClientSize(layout.client_width, layout.client_height);

  MakeSurface();
  if (decor_ != nullptr)
    MakeDecoratedToplevel();
  else
    MakeOwnToplevel();
}

void WaylandBackend::MakeSurface() {
  surface_ = Made(wl_compositor_create_surface(compositor_));
  wl_surface_add_listener(surface_, &kSurfaceListener, this);
  if (viewporter_ != nullptr) viewport_ = Made(wp_viewporter_get_viewport(viewporter_, surface_));
  // Before the first commit, so that the compositor can say the scale with the first configure.
  if (viewport_ != nullptr && fractional_manager_ != nullptr) {
    fractional_scale_ =
        Made(wp_fractional_scale_manager_v1_get_fractional_scale(fractional_manager_, surface_));
    wp_fractional_scale_v1_add_listener(fractional_scale_, &kFractionalScaleListener, this);
  }
}

void WaylandBackend::MakeOwnToplevel() {
  xdg_surface_ = Made(xdg_wm_base_get_xdg_surface(wm_base_, surface_));
  xdg_surface_add_listener(xdg_surface_, &kXdgSurfaceListener, this);
  toplevel_ = Made(xdg_surface_get_toplevel(xdg_surface_));
  xdg_toplevel_add_listener(toplevel_, &kToplevelListener, this);
  xdg_toplevel_set_title(toplevel_, layout_.caption.c_str());
  xdg_toplevel_set_app_id(toplevel_, kAppId);
  if (layout_.dialog_frame) {
    xdg_toplevel_set_min_size(toplevel_, layout_.client_width, layout_.client_height);
    xdg_toplevel_set_max_size(toplevel_, layout_.client_width, layout_.client_height);
  }
  if (decoration_manager_ != nullptr) {
    decoration_ =
        Made(zxdg_decoration_manager_v1_get_toplevel_decoration(decoration_manager_, toplevel_));
    zxdg_toplevel_decoration_v1_add_listener(decoration_, &kDecorationListener, this);
    zxdg_toplevel_decoration_v1_set_mode(decoration_, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
  }
}

// The window keeps its own size unless the compositor fills an area with it (maximised,
// fullscreen, tiled), which xdg-shell says must be obeyed; then the face is centred on the
// ground, shrunk to fit where the area is smaller.
void WaylandBackend::Configured(int width, int height, bool fills_area) {
  int w = layout_.client_width, h = layout_.client_height;
  if (fills_area && width > 0 && height > 0) {
    w = std::min(width, kMaxWindowSide);
    h = std::min(height, kMaxWindowSide);
  }
  if (!configured_ || w != width_ || h != height_) {
    configured_ = true;
    width_ = w;
    height_ = h;
    damage_.ChangeAll();
  }
}

ScreenScale WaylandBackend::SurfaceScale() const {
  if (preferred_120ths_ != 0) return ScreenScale::In120ths(preferred_120ths_);
  return {scales_.Wanted(), 1};
}

Rect WaylandBackend::ClientArea() const {
  const int width = static_cast<int>(shape_.face.Round(layout_.client_width));
  const int height = static_cast<int>(shape_.face.Round(layout_.client_height));
  const int left = (shape_.width - width) / 2, top = (shape_.height - height) / 2;
  return {left, top, left + width, top + height};
}

// The compositor shows the window as soon as its first configure is answered with a buffer.
void WaylandBackend::ShowMainWindow(std::optional<Point>) {
  if (surface_ == nullptr || mapped_) return;
  mapped_ = true;
  if (frame_ != nullptr) libdecor_frame_map(frame_);
  if (toplevel_ != nullptr) wl_surface_commit(surface_);  // asks for the first configure
  wl_display_flush(display_);
}

}  // namespace wayland
