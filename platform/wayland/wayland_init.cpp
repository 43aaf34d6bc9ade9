// The connection to the compositor: the registry, the outputs and their scales, the errors
// recorded in callbacks and raised after dispatch, and the end of it all.
#include "platform/wayland/wayland_internal.h"

#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/errors.h"
#include "platform/wayland/wayland_backend.h"

namespace wayland {

namespace {

// The scale and done events.
constexpr std::uint32_t kOutputVersion = 2;

}  // namespace

// Everything made on the connection goes before the connection itself, by hand, because the
// members' own destructors run only after this body, when the display is gone. Cells come first:
// each one's destructor counts down cells_showing in the buffer it shows, so that buffer must
// still exist.
WaylandBackend::~WaylandBackend() {
  cells_.clear();
  pictures_.clear();  // their buffers before the connection
  for (auto& b : buffers_) b.reset();
  ground_.reset();
  // The composed buffers live in this list too; composed_ and composed_by_steps_ hold only plain
  // pointers to them, which nothing follows from here on.
  retired_.clear();
  // The protocols fix this order: the decoration goes before its toplevel, the toplevel before its
  // xdg_surface, and that before the wl_surface it gives a role.
  if (decoration_ != nullptr) zxdg_toplevel_decoration_v1_destroy(decoration_);
  if (toplevel_ != nullptr) xdg_toplevel_destroy(toplevel_);
  if (xdg_surface_ != nullptr) xdg_surface_destroy(xdg_surface_);
  if (frame_ != nullptr) libdecor_frame_unref(frame_);
  if (fractional_scale_ != nullptr) wp_fractional_scale_v1_destroy(fractional_scale_);
  if (viewport_ != nullptr) wp_viewport_destroy(viewport_);
  if (surface_ != nullptr) wl_surface_destroy(surface_);
  if (decor_ != nullptr) {
    // The map outlives this backend and is keyed by the context's address: an entry left in it
    // would lead to a destroyed object.
    DecorOwners().erase(decor_);
    libdecor_unref(decor_);
  }
  for (auto& [name, output] : outputs_) wl_output_destroy(output);
  if (decoration_manager_ != nullptr) zxdg_decoration_manager_v1_destroy(decoration_manager_);
  if (fractional_manager_ != nullptr) wp_fractional_scale_manager_v1_destroy(fractional_manager_);
  if (viewporter_ != nullptr) wp_viewporter_destroy(viewporter_);
  if (single_pixel_manager_ != nullptr)
    wp_single_pixel_buffer_manager_v1_destroy(single_pixel_manager_);
  if (wm_base_ != nullptr) xdg_wm_base_destroy(wm_base_);
  if (shm_ != nullptr) wl_shm_destroy(shm_);
  if (subcompositor_ != nullptr) wl_subcompositor_destroy(subcompositor_);
  if (compositor_ != nullptr) wl_compositor_destroy(compositor_);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  wl_display_disconnect(display_);
}

// Runs inside Roundtrip's dispatch, once for each global announced. Exceptions must not pass
// through libwayland's C frames, so Record keeps them until the dispatch has returned. Apart from
// outputs, the first global of a kind is kept and a second ignored; interfaces not named here are
// passed over.
void WaylandBackend::Global(void* data, wl_registry* registry, std::uint32_t name,
                            const char* interface, std::uint32_t version) noexcept {
  auto* self = static_cast<WaylandBackend*>(data);
  self->callback_error_.Record([&] {
    const std::string_view which = interface;
    // An older wl_compositor is left unbound, so Initialize reports it like a missing one. The
    // version bound is the lower of the two: offered 5 with 6 known gives 5, offered 7 gives 6.
    if (which == wl_compositor_interface.name && version >= kCompositorVersion) {
      if (self->compositor_ == nullptr)
        self->compositor_ = self->Made(static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface,
                             std::min(version, kNewestCompositorVersion))));
    } else if (which == wl_shm_interface.name) {
      if (self->shm_ == nullptr)
        self->shm_ = self->Made(
            static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1)));
    } else if (which == wl_subcompositor_interface.name) {
      if (self->subcompositor_ == nullptr)
        self->subcompositor_ = self->Made(static_cast<wl_subcompositor*>(
            wl_registry_bind(registry, name, &wl_subcompositor_interface, 1)));
    } else if (which == xdg_wm_base_interface.name) {
      if (self->wm_base_ == nullptr) {
        // Three limits apply: with 6 offered, 7 known here and 5 in the protocol file built with,
        // 5 is bound. Asking for more than is offered would be a protocol error.
        const std::uint32_t bound = std::min(
            {version, kWmBaseVersion, static_cast<std::uint32_t>(xdg_wm_base_interface.version)});
        self->wm_base_ = self->Made(static_cast<xdg_wm_base*>(
            wl_registry_bind(registry, name, &xdg_wm_base_interface, bound)));
        xdg_wm_base_add_listener(self->wm_base_, &kWmBaseListener, self);
      }
    } else if (which == zxdg_decoration_manager_v1_interface.name) {
      if (self->decoration_manager_ == nullptr)
        self->decoration_manager_ = self->Made(static_cast<zxdg_decoration_manager_v1*>(
            wl_registry_bind(registry, name, &zxdg_decoration_manager_v1_interface, 1)));
    } else if (which == wp_viewporter_interface.name) {
      if (self->viewporter_ == nullptr)
        self->viewporter_ = self->Made(static_cast<wp_viewporter*>(
            wl_registry_bind(registry, name, &wp_viewporter_interface, 1)));
    } else if (which == wp_fractional_scale_manager_v1_interface.name) {
      if (self->fractional_manager_ == nullptr)
        self->fractional_manager_ = self->Made(static_cast<wp_fractional_scale_manager_v1*>(
            wl_registry_bind(registry, name, &wp_fractional_scale_manager_v1_interface, 1)));
    } else if (which == wp_single_pixel_buffer_manager_v1_interface.name) {
      if (self->single_pixel_manager_ == nullptr)
        self->single_pixel_manager_ = self->Made(static_cast<wp_single_pixel_buffer_manager_v1*>(
            wl_registry_bind(registry, name, &wp_single_pixel_buffer_manager_v1_interface, 1)));
    } else if (which == wl_output_interface.name && version >= kOutputVersion) {
      auto* output = self->Made(static_cast<wl_output*>(
          wl_registry_bind(registry, name, &wl_output_interface, kOutputVersion)));
      wl_output_add_listener(output, &kOutputListener, self);
      // If either step throws, the output is taken out of the map again before it is destroyed;
      // otherwise the destructor would destroy it a second time. Erasing a name that never got in
      // does nothing.
      try {
        self->outputs_[name] = output;
        self->scales_.Add(output);
      } catch (...) {
        self->outputs_.erase(name);
        wl_output_destroy(output);
        throw;
      }
    }
  });
}

// Only outputs are followed after they are bound; the name of another global is not found in the
// map and is ignored.
void WaylandBackend::GlobalRemove(void* data, wl_registry*, std::uint32_t name) noexcept {
  auto* self = static_cast<WaylandBackend*>(data);
  const auto it = self->outputs_.find(name);
  if (it == self->outputs_.end()) return;
  // The scales know an output by its pointer, so they let go of it while the pointer is still
  // valid.
  self->scales_.Remove(it->second);
  wl_output_destroy(it->second);
  self->outputs_.erase(it);
}

void WaylandBackend::OutputScale(void* data, wl_output* output, std::int32_t factor) noexcept {
  static_cast<WaylandBackend*>(data)->scales_.Scale(output, factor);
}

void WaylandBackend::OutputDone(void* data, wl_output* output) noexcept {
  static_cast<WaylandBackend*>(data)->scales_.Done(output);
}

void WaylandBackend::SurfaceEnter(void* data, wl_surface*, wl_output* output) noexcept {
  auto* self = static_cast<WaylandBackend*>(data);
  // Whatever Enter throws is recorded, since an exception leaving a noexcept callback would end
  // the program.
  self->callback_error_.Record([&] { self->scales_.Enter(output); });
}

void WaylandBackend::SurfaceLeave(void* data, wl_surface*, wl_output* output) noexcept {
  static_cast<WaylandBackend*>(data)->scales_.Leave(output);
}

void WaylandBackend::SurfacePreferredScale(void* data, wl_surface*, std::int32_t factor) noexcept {
  static_cast<WaylandBackend*>(data)->scales_.Preferred(factor);
}

// In 120ths. Beyond the scales a window is drawn at (1/8 to 4) it is taken as the nearest;
// 0 says nothing.
void WaylandBackend::FractionalPreferredScale(void* data, wp_fractional_scale_v1*,
                                              std::uint32_t scale) noexcept {
  if (scale == 0) return;
  // With limits of 1/8 and 4 the range is 15 to 480: 180 (a scale of 1.5) is kept, 7 becomes 15
  // and 600 becomes 480. The result is therefore never 0, which preferred_120ths_ reserves for a
  // scale not yet said.
  constexpr std::uint32_t kLeast =
      ScreenScale::kFractionalUnit * ScreenScale::kMinNumerator / ScreenScale::kMinDenominator;
  constexpr std::uint32_t kMost =
      ScreenScale::kFractionalUnit * ScreenScale::kMaxNumerator / ScreenScale::kMaxDenominator;
  static_cast<WaylandBackend*>(data)->preferred_120ths_ =
      static_cast<int>(std::clamp(scale, kLeast, kMost));
}

// Has to run before a window is made, since it fills in the globals. Only the address of the
// delivery is kept, so it must outlive its use here.
void WaylandBackend::Initialize(Delivery& delivery) {
  delivery_ = &delivery;
  registry_ = Made(wl_display_get_registry(display_));
  wl_registry_add_listener(registry_, &kRegistryListener, this);
  // The first round trip lets Global bind what is announced; outputs bound there send their scales
  // only in answer to that, which takes the second. After it a null global means it was not
  // offered.
  Roundtrip();  // the globals
  Roundtrip();  // the outputs' scales
  if (compositor_ == nullptr)
    throw PlatformError(Where() + " offers no wl_compositor of version " +
                        std::to_string(kCompositorVersion));
  if (shm_ == nullptr) throw PlatformError(Where() + " offers no shared-memory buffers (wl_shm)");
  if (wm_base_ == nullptr)
    throw PlatformError(Where() + " offers no desktop windows (xdg_wm_base)");
  // A false result, where no plugin can draw frames, is not an error at this point.
  if (decoration_manager_ == nullptr) StartDecor();  // else it draws the frames, if it will
}

// Blocks until the compositor has handled all requests sent so far, running callbacks meanwhile. A
// lost connection is reported ahead of an error recorded in a callback.
void WaylandBackend::Roundtrip() {
  if (wl_display_roundtrip(display_) < 0) ConnectionLost();
  callback_error_.Raise();
}

// One line saying how the connection failed.
void WaylandBackend::ConnectionLost() {
  const int error = wl_display_get_error(display_);
  // EPROTO means that the compositor rejected a request, and only then are there a code and an
  // interface to name; the interface can be null. Other errors, such as a closed socket, get the
  // plain message below.
  if (error == EPROTO) {
    const wl_interface* interface = nullptr;
    std::uint32_t id = 0;
    const std::uint32_t code = wl_display_get_protocol_error(display_, &interface, &id);
    throw PlatformError(Where() + " closed the connection: protocol error " + std::to_string(code) +
                        " on " + (interface != nullptr ? interface->name : "an object"));
  }
  throw PlatformError("connection to " + Where() + " lost");
}

}  // namespace wayland

// Null means no Wayland connection could be had, leaving the caller free to try something else. On
// success the backend owns the display and disconnects it, but nothing has been asked of the
// compositor until Initialize.
std::unique_ptr<Backend> ConnectWayland() {
  // A launcher may hand over a connected socket; libwayland takes it from WAYLAND_SOCKET.
  if (const char* socket = std::getenv("WAYLAND_SOCKET"); socket != nullptr && *socket != '\0') {
    // Copied before connecting, because libwayland removes the variable from the environment once
    // it has read it.
    const std::string name = std::string("WAYLAND_SOCKET=") + socket;
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return nullptr;
    return std::make_unique<wayland::WaylandBackend>(display, name);
  }
  const char* variable = std::getenv("WAYLAND_DISPLAY");
  // Unset and empty are treated alike; given a null name, libwayland would try its default socket
  // instead.
  const std::string name = variable == nullptr ? std::string() : std::string(variable);
  if (name.empty()) return nullptr;
  // A socket name is looked up in the runtime directory; without one libwayland would print a
  // line of its own before failing, and the X11 fallback must stay silent.
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  // An absolute name needs no runtime directory. For a relative one this also guarantees that
  // runtime_dir is not null when its length is taken below.
  if (name.front() != '/' && (runtime_dir == nullptr || runtime_dir[0] != '/')) return nullptr;
  // Nor can a path too long for a socket's address be reached: libwayland would print it whole.
  const std::size_t path_length =
      name.front() == '/' ? name.size() : std::strlen(runtime_dir) + 1 + name.size();
  // Equal is already too long, as the terminating zero needs a place. On Linux the array has 108
  // bytes, so 107 characters fit; /run/user/1000 with wayland-0 takes 14 + 1 + 9 = 24.
  if (path_length >= sizeof(sockaddr_un::sun_path)) return nullptr;
  wl_display* display = wl_display_connect(name.c_str());
  if (display == nullptr) return nullptr;
  return std::make_unique<wayland::WaylandBackend>(display, name);
}
