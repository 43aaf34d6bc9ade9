// libdecor's toplevel, where the client draws the frame: started only where a plugin is
// installed, and the fall-back to it where the compositor offered frames but answers otherwise.
#include "platform/wayland/wayland_internal.h"

#include <dirent.h>

#include <string_view>

#include "platform/errors.h"

#ifndef ZEGAR_LIBDECOR_PLUGIN_DIR
#define ZEGAR_LIBDECOR_PLUGIN_DIR ""
#endif

namespace wayland {

namespace {

// Whether libdecor has a plugin to draw frames with; without one it would draw none.
bool DecorationPluginInstalled() {
  DIR* dir = opendir(ZEGAR_LIBDECOR_PLUGIN_DIR);
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() > 3 && name.substr(name.size() - 3) == ".so") found = true;
  }
  closedir(dir);
  return found;
}

}  // namespace

// libdecor's error callback carries no user data, only the context: this finds the backend.
std::map<libdecor*, WaylandBackend*>& DecorOwners() {
  static std::map<libdecor*, WaylandBackend*> owners;
  return owners;
}

void WaylandBackend::DecorError(libdecor* context, libdecor_error, const char* message) noexcept {
  const auto it = DecorOwners().find(context);
  if (it == DecorOwners().end()) return;
  WaylandBackend* self = it->second;
  self->callback_error_.Record([&] {
    if (self->decor_error_.empty())
      self->decor_error_ = message != nullptr ? message : "libdecor failed";
  });
}

void WaylandBackend::FrameConfigure(libdecor_frame* frame, libdecor_configuration* configuration,
                                    void* data) noexcept {
  auto* self = static_cast<WaylandBackend*>(data);
  self->callback_error_.Record([&] {
    libdecor_window_state state = LIBDECOR_WINDOW_STATE_NONE;
    libdecor_configuration_get_window_state(configuration, &state);
    const bool fills_area =
        (state & (LIBDECOR_WINDOW_STATE_MAXIMIZED | LIBDECOR_WINDOW_STATE_FULLSCREEN |
                  LIBDECOR_WINDOW_STATE_TILED_LEFT | LIBDECOR_WINDOW_STATE_TILED_RIGHT |
                  LIBDECOR_WINDOW_STATE_TILED_TOP | LIBDECOR_WINDOW_STATE_TILED_BOTTOM)) != 0;
    int width = 0, height = 0;
    if (!libdecor_configuration_get_content_size(configuration, frame, &width, &height))
      width = height = 0;
    self->Configured(width, height, fills_area);
    libdecor_state* content = libdecor_state_new(self->width_, self->height_);
    libdecor_frame_commit(frame, content, configuration);
    libdecor_state_free(content);
    // The acknowledged configure and the decoration's subsurfaces take effect with the next
    // commit, also when no new content is attached. It is made once dispatching is done, so
    // that a scale said with the configure is already known to the first frame.
    self->commit_needed_ = true;
  });
}

void WaylandBackend::FrameClose(libdecor_frame*, void* data) noexcept {
  auto* self = static_cast<WaylandBackend*>(data);
  self->delivery_->Deliver([self] { self->client_->CloseRequested(); });
}

void WaylandBackend::FrameCommit(libdecor_frame*, void* data) noexcept {
  wl_surface_commit(static_cast<WaylandBackend*>(data)->surface_);
}

bool WaylandBackend::StartDecor() {
  if (!DecorationPluginInstalled()) {
    // A window without a title bar or close button still shows the time: say it, and go on.
    ReportError(
        "no decoration plugin for libdecor is installed (package libdecor-0-plugin-1-cairo): "
        "the window has no title bar and no close button");
    return false;
  }
  decor_interface_.error = DecorError;
  decor_ = libdecor_new(display_, &decor_interface_);
  if (decor_ == nullptr) throw PlatformError(Where() + ": cannot start libdecor");
  DecorOwners()[decor_] = this;
  decor_on_display_ = libdecor_get_fd(decor_) == wl_display_get_fd(display_);
  Roundtrip();  // libdecor's own globals
  if (!decor_error_.empty()) throw PlatformError(Where() + ": " + decor_error_);
  return true;
}

// The compositor offered to draw frames but answers that the client should (a kiosk, or a
// desktop that prefers client frames): the window starts again as libdecor's. A new surface,
// since the old one has had a toplevel of ours; nothing was shown yet that the user would miss.
void WaylandBackend::UseClientSideFrame() {
  client_side_answered_ = false;
  if (frame_ != nullptr || fallen_back_) return;
  fallen_back_ = true;  // tried once: without a plugin it stays frameless, told once
  if (!StartDecor()) return;
  zxdg_toplevel_decoration_v1_destroy(decoration_);
  decoration_ = nullptr;
  xdg_toplevel_destroy(toplevel_);
  toplevel_ = nullptr;
  xdg_surface_destroy(xdg_surface_);
  xdg_surface_ = nullptr;
  if (fractional_scale_ != nullptr) wp_fractional_scale_v1_destroy(fractional_scale_);
  fractional_scale_ = nullptr;
  if (viewport_ != nullptr) wp_viewport_destroy(viewport_);
  viewport_ = nullptr;
  cells_.clear();  // children of the old surface
  for (auto& b : buffers_) b.reset();
  retired_.clear();
  shape_ = {};
  painted_ = ground_shown_ = false;
  wl_surface_destroy(surface_);
  surface_ = nullptr;
  for (const auto& [name, output] : outputs_) scales_.Leave(output);
  configured_ = false;
  commit_needed_ = false;
  scale_sent_ = 1;
  destination_width_ = destination_height_ = 0;
  width_ = layout_.client_width;
  height_ = layout_.client_height;
  MakeSurface();
  MakeDecoratedToplevel();
  if (mapped_) libdecor_frame_map(frame_);
}

void WaylandBackend::MakeDecoratedToplevel() {
  frame_interface_.configure = FrameConfigure;
  frame_interface_.close = FrameClose;
  frame_interface_.commit = FrameCommit;
  frame_interface_.dismiss_popup = FrameDismissPopup;
  frame_ = libdecor_decorate(decor_, surface_, &frame_interface_, this);
  if (frame_ == nullptr) throw PlatformError("cannot create the window's frame");
  libdecor_frame_set_title(frame_, layout_.caption.c_str());
  libdecor_frame_set_app_id(frame_, kAppId);
  if (layout_.dialog_frame) {
    libdecor_frame_set_min_content_size(frame_, layout_.client_width, layout_.client_height);
    libdecor_frame_set_max_content_size(frame_, layout_.client_width, layout_.client_height);
    libdecor_frame_unset_capabilities(
        frame_,
        static_cast<libdecor_capabilities>(LIBDECOR_ACTION_RESIZE | LIBDECOR_ACTION_FULLSCREEN));
  }
}

}  // namespace wayland
