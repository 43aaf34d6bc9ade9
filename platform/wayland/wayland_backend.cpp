// The Wayland backend. Where the compositor draws window frames (it offers xdg-decoration: KDE,
// the wlroots desktops), the window is an xdg toplevel of our own that asks for a server-side
// frame; elsewhere libdecor makes the toplevel and its plugin draws the frame, and only there is
// the plugin loaded. The content is painted into two shared-memory buffers, each written only
// after the compositor has released it, and only the changed areas are damaged. On an output of
// integer scale N the buffers are N times the window's size and every picture pixel covers N x N
// buffer pixels; a new scale is sent only with the first buffer of that scale.
#include "platform/wayland/wayland_backend.h"

#include <dirent.h>
#include <fcntl.h>
#include <libdecor.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <list>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/posix/event_loop.h"
#include "platform/wayland/output_scales.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#ifndef ZEGAR_LIBDECOR_PLUGIN_DIR
#define ZEGAR_LIBDECOR_PLUGIN_DIR ""
#endif

namespace {

// The installed desktop entry's name, so that the shell shows its icon and name.
constexpr const char* kAppId = "io.github.zegar.Zegar";
// damage_buffer and set_buffer_scale.
constexpr std::uint32_t kCompositorVersion = 4;
// The surface's preferred scale, where the headers the clock is built with know the event
// (libwayland 1.23 on).
template <class Listener>
constexpr bool kHasPreferredScale = requires(Listener listener) {
  listener.preferred_buffer_scale;
};
constexpr std::uint32_t kNewestCompositorVersion =
    kHasPreferredScale<wl_surface_listener> ? 6 : kCompositorVersion;
// The scale and done events.
constexpr std::uint32_t kOutputVersion = 2;
// A buffer that has missed more changes than this is repainted whole.
constexpr std::size_t kMaxMissingAreas = 16;
// The largest window the compositor may ask for, in either direction: far beyond any screen,
// and small enough that its buffers stay within what wl_shm can describe.
constexpr int kMaxWindowSide = 16384;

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

// A wl_shm buffer of its own memory: a sealed memfd, mapped here and in the compositor.
struct ShmBuffer {
  wl_buffer* buffer = nullptr;
  std::uint8_t* pixels = nullptr;
  std::size_t bytes = 0;
  int width = 0, height = 0, scale = 1;  // in buffer pixels; the window's size times scale
  bool held = false;                     // attached and not yet released by the compositor
  std::vector<TRect> missing;            // window areas changed since this buffer was shown

  ShmBuffer() = default;
  ShmBuffer(const ShmBuffer&) = delete;
  ShmBuffer& operator=(const ShmBuffer&) = delete;
  ~ShmBuffer() {
    if (buffer != nullptr) wl_buffer_destroy(buffer);
    if (pixels != nullptr) munmap(pixels, bytes);
  }
};

// Draws into a buffer at scale N: each window pixel is N x N buffer pixels. The client's area
// lies at `origin` in the window; everything is clipped to `clip`, in the client's pixels.
class ScaledCanvas : public Canvas {
 public:
  ScaledCanvas(ShmBuffer& buffer, TPoint origin, const TRect& clip,
               const std::map<PictureId, PictureView>& pictures)
      : buffer_(buffer), origin_(origin), clip_(clip), pictures_(pictures) {}

  void FillRect(const TRect& area, Rgb color) override {
    const TRect r = area.Intersect(clip_).Offset(origin_.x, origin_.y);
    if (r.Empty()) return;
    const int n = buffer_.scale;
    const std::uint8_t pixel[4] = {color.b, color.g, color.r, 255};
    for (int y = r.top * n; y < r.bottom * n; ++y) {
      std::uint8_t* row = Row(y);
      for (int x = r.left * n; x < r.right * n; ++x) std::memcpy(row + x * 4, pixel, 4);
    }
  }

  void DrawPicture(PictureId picture, const TRect& source, TPoint at) override {
    const auto it = pictures_.find(picture);
    if (it == pictures_.end()) throw UnknownPicture(picture);
    const PictureView bitmap = it->second;
    const TRect inside = source.Intersect({0, 0, bitmap.Width(), bitmap.Height()});
    const TRect target = inside.Offset(at.x - source.left, at.y - source.top).Intersect(clip_);
    if (target.Empty()) return;
    const int n = buffer_.scale;
    const int dx = source.left - at.x, dy = source.top - at.y;  // target to picture
    const std::size_t span = static_cast<std::size_t>(target.Width()) * 4;
    for (int y = target.top; y < target.bottom; ++y) {
      const std::uint8_t* from = bitmap.Row(y + dy).data() + (target.left + dx) * 4;
      const int row = (y + origin_.y) * n, column = (target.left + origin_.x) * n;
      std::uint8_t* first = Row(row) + column * 4;
      if (n == 1) {
        std::memcpy(first, from, span);
        continue;
      }
      std::uint8_t* out = first;
      for (int x = 0; x < target.Width(); ++x, from += 4)
        for (int i = 0; i < n; ++i, out += 4) std::memcpy(out, from, 4);
      for (int i = 1; i < n; ++i) std::memcpy(Row(row + i) + column * 4, first, span * n);
    }
  }

 private:
  std::uint8_t* Row(int y) {
    return buffer_.pixels +
           static_cast<std::size_t>(y) * static_cast<std::size_t>(buffer_.width) * 4;
  }

  ShmBuffer& buffer_;
  TPoint origin_;
  TRect clip_;
  const std::map<PictureId, PictureView>& pictures_;
};

class WaylandBackend : public Backend, private PosixLoop::Connection {
 public:
  WaylandBackend(wl_display* display, std::string name)
      : display_(display), name_(std::move(name)) {}
  ~WaylandBackend() override;

  void Initialize(Delivery& delivery) override;
  void SetApplicationIcon(std::span<const Bitmap32>) override {}  // the desktop entry's icon
  std::optional<TRect> PrimaryScreen() override { return std::nullopt; }
  void CreateMainWindow(const WindowLayout& layout, WindowClient& client) override;
  void ShowMainWindow(std::optional<TPoint> position) override;
  void InvalidateRect(const TRect& area) override;
  PictureId AddPicture(PictureView picture) override;
  void RemovePicture(PictureId picture) override { pictures_.erase(picture); }
  int StartTimer(int interval_ms, std::function<void()> tick) override {
    return loop_.Timers().Start(interval_ms, std::move(tick));
  }
  void StopTimer(int id) override { loop_.Timers().Stop(id); }
  void Run() override;
  void Quit() noexcept override { loop_.Quit(); }
  bool ReportError(const std::string& message) override;

 private:
  // Callbacks from libwayland and libdecor never throw: they record what happened (and the
  // first error), and the rest is done, or raised, once dispatching has returned.
  static void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version) noexcept;
  static void GlobalRemove(void* data, wl_registry* registry, std::uint32_t name) noexcept;
  static constexpr wl_registry_listener kRegistryListener = {Global, GlobalRemove};

  static void OutputGeometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t,
                             std::int32_t, std::int32_t, const char*, const char*,
                             std::int32_t) noexcept {}
  static void OutputMode(void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t,
                         std::int32_t) noexcept {}
  static void OutputDone(void* data, wl_output* output) noexcept;
  static void OutputScale(void* data, wl_output* output, std::int32_t factor) noexcept;
  static void OutputName(void*, wl_output*, const char*) noexcept {}
  static void OutputDescription(void*, wl_output*, const char*) noexcept {}
  static constexpr wl_output_listener kOutputListener = {
      OutputGeometry, OutputMode, OutputDone, OutputScale, OutputName, OutputDescription};
  static void SurfaceEnter(void* data, wl_surface* surface, wl_output* output) noexcept;
  static void SurfaceLeave(void* data, wl_surface* surface, wl_output* output) noexcept;
  // Newer libwayland headers declare these too (1.23); they are filled where declared.
  [[maybe_unused]] static void SurfacePreferredScale(void* data, wl_surface* surface,
                                                     std::int32_t factor) noexcept;
  [[maybe_unused]] static void SurfacePreferredTransform(void*, wl_surface*,
                                                         std::uint32_t) noexcept {}
  static constexpr wl_surface_listener kSurfaceListener = []<class Listener>(Listener listener) {
    listener.enter = SurfaceEnter;
    listener.leave = SurfaceLeave;
    if constexpr (kHasPreferredScale<Listener>) {
      listener.preferred_buffer_scale = SurfacePreferredScale;
      listener.preferred_buffer_transform = SurfacePreferredTransform;
    }
    return listener;
  }(wl_surface_listener{});

  static void BufferRelease(void* data, wl_buffer* buffer) noexcept;
  static constexpr wl_buffer_listener kBufferListener = {BufferRelease};

  // Our own toplevel.
  static void Ping(void* data, xdg_wm_base* base, std::uint32_t serial) noexcept;
  static constexpr xdg_wm_base_listener kWmBaseListener = {Ping};
  static void XdgSurfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial) noexcept;
  static constexpr xdg_surface_listener kXdgSurfaceListener = {XdgSurfaceConfigure};
  static void ToplevelConfigure(void* data, xdg_toplevel* toplevel, std::int32_t width,
                                std::int32_t height, wl_array* states) noexcept;
  static void ToplevelClose(void* data, xdg_toplevel* toplevel) noexcept;
  // Of later versions than the one bound, so never sent.
  static void ToplevelBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) noexcept {}
  static void ToplevelCapabilities(void*, xdg_toplevel*, wl_array*) noexcept {}
  static constexpr xdg_toplevel_listener kToplevelListener = {ToplevelConfigure, ToplevelClose,
                                                              ToplevelBounds, ToplevelCapabilities};
  static void DecorationConfigure(void* data, zxdg_toplevel_decoration_v1*,
                                  std::uint32_t mode) noexcept;
  static constexpr zxdg_toplevel_decoration_v1_listener kDecorationListener = {DecorationConfigure};

  // libdecor's toplevel.
  static void DecorError(libdecor* context, libdecor_error error, const char* message) noexcept;
  static void FrameConfigure(libdecor_frame* frame, libdecor_configuration* configuration,
                             void* data) noexcept;
  static void FrameClose(libdecor_frame* frame, void* data) noexcept;
  static void FrameCommit(libdecor_frame* frame, void* data) noexcept;
  static void FrameDismissPopup(libdecor_frame*, const char*, void*) noexcept {}

  template <class Work>
  void Record(Work&& work) noexcept {
    try {
      work();
    } catch (...) {
      if (!failed_) failed_ = std::current_exception();
    }
  }
  void RaiseRecorded();

  // The loop's hooks: events are read between prepare_read and read_events.
  std::optional<short> BeforeWait() override;
  int Fd() const override { return wl_display_get_fd(display_); }
  void AfterWait(short revents) override;

  void Roundtrip();
  [[noreturn]] void ConnectionLost();
  // A request that makes an object gives none only where libwayland could not allocate it or
  // the connection has failed: checked before anything is done with it.
  template <class Proxy>
  Proxy* Made(Proxy* proxy) {
    if (proxy != nullptr) return proxy;
    if (wl_display_get_error(display_) != 0) ConnectionLost();
    throw std::bad_alloc();
  }
  std::string Where() const { return "the Wayland compositor \"" + name_ + "\""; }
  void MakeSurface();
  void MakeOwnToplevel();
  void MakeDecoratedToplevel();
  // Starts libdecor where a plugin can draw its frames; false (and told) where none is.
  bool StartDecor();
  void UseClientSideFrame();
  // A configure: the window's size for the states given (maximised or fullscreen take the
  // size the compositor says; any other state keeps the window's own).
  void Configured(int width, int height, bool fills_area);
  TRect ClientArea() const;
  std::unique_ptr<ShmBuffer> MakeBuffer(int scale);
  void RenewBuffers(int scale);
  void PaintPending();
  void Dispatch();

  Delivery* delivery_ = nullptr;
  wl_display* display_;
  std::string name_;
  std::exception_ptr failed_;  // in a callback, raised after dispatch
  wl_registry* registry_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  wl_shm* shm_ = nullptr;
  xdg_wm_base* wm_base_ = nullptr;
  zxdg_decoration_manager_v1* decoration_manager_ = nullptr;
  std::map<std::uint32_t, wl_output*> outputs_;  // by global name
  OutputScales scales_;

  // libdecor, where the client draws the frame.
  libdecor* decor_ = nullptr;
  libdecor_interface decor_interface_{};
  libdecor_frame_interface frame_interface_{};
  libdecor_frame* frame_ = nullptr;
  std::string decor_error_;
  // Our own toplevel, where the compositor draws it.
  xdg_surface* xdg_surface_ = nullptr;
  xdg_toplevel* toplevel_ = nullptr;
  zxdg_toplevel_decoration_v1* decoration_ = nullptr;
  bool client_side_answered_ = false;  // the compositor will not draw the frame after all
  bool fallen_back_ = false;
  int configure_width_ = 0, configure_height_ = 0;
  bool configure_fills_area_ = false;

  WindowLayout layout_;
  WindowClient* client_ = nullptr;
  wl_surface* surface_ = nullptr;
  bool mapped_ = false;         // asked to be shown
  bool configured_ = false;     // the first configure came: buffers may be attached
  int width_ = 0, height_ = 0;  // the window, in window pixels: the client area or more
  int scale_sent_ = 0;          // the buffer scale the compositor has
  bool renewed_ = false;        // new buffers: the whole window is damaged
  bool commit_needed_ = false;  // a configure was acknowledged
  std::unique_ptr<ShmBuffer> buffers_[2];
  std::list<std::unique_ptr<ShmBuffer>> retired_;  // of an old size, until released
  std::vector<TRect> pending_;  // changed and not yet committed, in the client's pixels

  std::map<PictureId, PictureView> pictures_;  // valid until removed
  PictureId next_picture_ = 1;
  PosixLoop loop_;
};

// libdecor's error callback carries no user data, only the context: this finds the backend.
std::map<libdecor*, WaylandBackend*>& DecorOwners() {
  static std::map<libdecor*, WaylandBackend*> owners;
  return owners;
}

WaylandBackend::~WaylandBackend() {
  for (auto& b : buffers_) b.reset();
  retired_.clear();
  if (decoration_ != nullptr) zxdg_toplevel_decoration_v1_destroy(decoration_);
  if (toplevel_ != nullptr) xdg_toplevel_destroy(toplevel_);
  if (xdg_surface_ != nullptr) xdg_surface_destroy(xdg_surface_);
  if (frame_ != nullptr) libdecor_frame_unref(frame_);
  if (surface_ != nullptr) wl_surface_destroy(surface_);
  if (decor_ != nullptr) {
    DecorOwners().erase(decor_);
    libdecor_unref(decor_);
  }
  for (auto& [name, output] : outputs_) wl_output_destroy(output);
  if (decoration_manager_ != nullptr) zxdg_decoration_manager_v1_destroy(decoration_manager_);
  if (wm_base_ != nullptr) xdg_wm_base_destroy(wm_base_);
  if (shm_ != nullptr) wl_shm_destroy(shm_);
  if (compositor_ != nullptr) wl_compositor_destroy(compositor_);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  wl_display_disconnect(display_);
}

void WaylandBackend::Global(void* data, wl_registry* registry, std::uint32_t name,
                            const char* interface, std::uint32_t version) noexcept {
  auto* self = static_cast<WaylandBackend*>(data);
  self->Record([&] {
    const std::string_view which = interface;
    if (which == wl_compositor_interface.name && version >= kCompositorVersion) {
      if (self->compositor_ == nullptr)
        self->compositor_ = self->Made(static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface,
                             std::min(version, kNewestCompositorVersion))));
    } else if (which == wl_shm_interface.name) {
      if (self->shm_ == nullptr)
        self->shm_ = self->Made(
            static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1)));
    } else if (which == xdg_wm_base_interface.name) {
      if (self->wm_base_ == nullptr) {
        self->wm_base_ = self->Made(
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1)));
        xdg_wm_base_add_listener(self->wm_base_, &kWmBaseListener, self);
      }
    } else if (which == zxdg_decoration_manager_v1_interface.name) {
      if (self->decoration_manager_ == nullptr)
        self->decoration_manager_ = self->Made(static_cast<zxdg_decoration_manager_v1*>(
            wl_registry_bind(registry, name, &zxdg_decoration_manager_v1_interface, 1)));
    } else if (which == wl_output_interface.name && version >= kOutputVersion) {
      auto* output = self->Made(static_cast<wl_output*>(
          wl_registry_bind(registry, name, &wl_output_interface, kOutputVersion)));
      wl_output_add_listener(output, &kOutputListener, self);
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

void WaylandBackend::GlobalRemove(void* data, wl_registry*, std::uint32_t name) noexcept {
  auto* self = static_cast<WaylandBackend*>(data);
  const auto it = self->outputs_.find(name);
  if (it == self->outputs_.end()) return;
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
  self->Record([&] { self->scales_.Enter(output); });
}

void WaylandBackend::SurfaceLeave(void* data, wl_surface*, wl_output* output) noexcept {
  static_cast<WaylandBackend*>(data)->scales_.Leave(output);
}

void WaylandBackend::SurfacePreferredScale(void* data, wl_surface*, std::int32_t factor) noexcept {
  static_cast<WaylandBackend*>(data)->scales_.Preferred(factor);
}

void WaylandBackend::BufferRelease(void* data, wl_buffer*) noexcept {
  static_cast<ShmBuffer*>(data)->held = false;
}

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
  for (std::size_t i = 0; i < states->size / sizeof *state; ++i)
    if (state[i] == XDG_TOPLEVEL_STATE_MAXIMIZED || state[i] == XDG_TOPLEVEL_STATE_FULLSCREEN)
      fills_area = true;
  self->configure_width_ = width;
  self->configure_height_ = height;
  self->configure_fills_area_ = fills_area;
}

void WaylandBackend::XdgSurfaceConfigure(void* data, xdg_surface* surface,
                                         std::uint32_t serial) noexcept {
  auto* self = static_cast<WaylandBackend*>(data);
  xdg_surface_ack_configure(surface, serial);
  self->commit_needed_ = true;
  self->Record([self] {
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

void WaylandBackend::DecorError(libdecor* context, libdecor_error, const char* message) noexcept {
  const auto it = DecorOwners().find(context);
  if (it == DecorOwners().end()) return;
  WaylandBackend* self = it->second;
  self->Record([&] {
    if (self->decor_error_.empty())
      self->decor_error_ = message != nullptr ? message : "libdecor failed";
  });
}

void WaylandBackend::FrameConfigure(libdecor_frame* frame, libdecor_configuration* configuration,
                                    void* data) noexcept {
  auto* self = static_cast<WaylandBackend*>(data);
  self->Record([&] {
    libdecor_window_state state = LIBDECOR_WINDOW_STATE_NONE;
    libdecor_configuration_get_window_state(configuration, &state);
    const bool fills_area =
        (state & (LIBDECOR_WINDOW_STATE_MAXIMIZED | LIBDECOR_WINDOW_STATE_FULLSCREEN)) != 0;
    int width = 0, height = 0;
    if (!libdecor_configuration_get_content_size(configuration, frame, &width, &height))
      width = height = 0;
    self->Configured(width, height, fills_area);
    libdecor_state* content = libdecor_state_new(self->width_, self->height_);
    libdecor_frame_commit(frame, content, configuration);
    libdecor_state_free(content);
    self->PaintPending();
    // The acknowledged configure and the decoration's subsurfaces take effect with this
    // commit, also when no new content was attached.
    wl_surface_commit(self->surface_);
  });
}

void WaylandBackend::FrameClose(libdecor_frame*, void* data) noexcept {
  auto* self = static_cast<WaylandBackend*>(data);
  self->delivery_->Deliver([self] { self->client_->CloseRequested(); });
}

void WaylandBackend::FrameCommit(libdecor_frame*, void* data) noexcept {
  wl_surface_commit(static_cast<WaylandBackend*>(data)->surface_);
}

void WaylandBackend::Initialize(Delivery& delivery) {
  delivery_ = &delivery;
  registry_ = Made(wl_display_get_registry(display_));
  wl_registry_add_listener(registry_, &kRegistryListener, this);
  Roundtrip();  // the globals
  Roundtrip();  // the outputs' scales
  if (compositor_ == nullptr)
    throw PlatformError(Where() + " offers no wl_compositor of version " +
                        std::to_string(kCompositorVersion));
  if (shm_ == nullptr) throw PlatformError(Where() + " offers no shared-memory buffers (wl_shm)");
  if (wm_base_ == nullptr)
    throw PlatformError(Where() + " offers no desktop windows (xdg_wm_base)");
  if (decoration_manager_ == nullptr) StartDecor();  // else it draws the frames, if it will
}

bool WaylandBackend::StartDecor() {
  if (!DecorationPluginInstalled()) {
    // A window without a title bar or close button still shows the time: say it, and go on.
    std::fprintf(stderr,
                 "zegar: no decoration plugin for libdecor is installed (package "
                 "libdecor-0-plugin-1-cairo): the window has no title bar and no close button\n");
    return false;
  }
  decor_interface_.error = DecorError;
  decor_ = libdecor_new(display_, &decor_interface_);
  if (decor_ == nullptr) throw PlatformError(Where() + ": cannot start libdecor");
  DecorOwners()[decor_] = this;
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
  for (auto& b : buffers_) b.reset();
  retired_.clear();
  wl_surface_destroy(surface_);
  surface_ = nullptr;
  for (const auto& [name, output] : outputs_) scales_.Leave(output);
  configured_ = false;
  commit_needed_ = false;
  scale_sent_ = 0;
  width_ = layout_.client_width;
  height_ = layout_.client_height;
  MakeSurface();
  MakeDecoratedToplevel();
  if (mapped_) libdecor_frame_map(frame_);
}

void WaylandBackend::Roundtrip() {
  if (wl_display_roundtrip(display_) < 0) ConnectionLost();
  RaiseRecorded();
}

void WaylandBackend::RaiseRecorded() {
  if (!failed_) return;
  std::exception_ptr failed = std::move(failed_);
  failed_ = nullptr;
  std::rethrow_exception(failed);
}

// One line saying how the connection failed.
void WaylandBackend::ConnectionLost() {
  const int error = wl_display_get_error(display_);
  if (error == EPROTO) {
    const wl_interface* interface = nullptr;
    std::uint32_t id = 0;
    const std::uint32_t code = wl_display_get_protocol_error(display_, &interface, &id);
    throw PlatformError(Where() + " closed the connection: protocol error " + std::to_string(code) +
                        " on " + (interface != nullptr ? interface->name : "an object"));
  }
  throw PlatformError("connection to " + Where() + " lost");
}

void WaylandBackend::CreateMainWindow(const WindowLayout& layout, WindowClient& client) {
  if (compositor_ == nullptr) throw PlatformError("The window system is not initialized");
  if (surface_ != nullptr) throw PlatformError("The main window exists already");
  layout_ = layout;
  client_ = &client;
  width_ = layout.client_width;
  height_ = layout.client_height;

  MakeSurface();
  if (decor_ != nullptr)
    MakeDecoratedToplevel();
  else
    MakeOwnToplevel();
}

void WaylandBackend::MakeSurface() {
  surface_ = Made(wl_compositor_create_surface(compositor_));
  wl_surface_add_listener(surface_, &kSurfaceListener, this);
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

// The window keeps its own size unless the compositor fills an area with it (maximised,
// fullscreen), which xdg-shell says must be obeyed; then the face is centred on the ground.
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
    AddDamage(pending_, {0, 0, layout_.client_width, layout_.client_height});
  }
}

// Where the client's area lies in the window: centred, halves toward zero.
TRect WaylandBackend::ClientArea() const {
  const int left = (width_ - layout_.client_width) / 2, top = (height_ - layout_.client_height) / 2;
  return {left, top, left + layout_.client_width, top + layout_.client_height};
}

// The compositor shows the window as soon as its first configure is answered with a buffer.
void WaylandBackend::ShowMainWindow(std::optional<TPoint>) {
  if (surface_ == nullptr || mapped_) return;
  mapped_ = true;
  if (frame_ != nullptr) libdecor_frame_map(frame_);
  if (toplevel_ != nullptr) wl_surface_commit(surface_);  // asks for the first configure
  wl_display_flush(display_);
}

void WaylandBackend::InvalidateRect(const TRect& area) {
  AddDamage(pending_, area.Intersect({0, 0, layout_.client_width, layout_.client_height}));
}

PictureId WaylandBackend::AddPicture(PictureView picture) {
  const PictureId id = next_picture_++;
  pictures_.emplace(id, picture);
  return id;
}

// A buffer of the window's size at `scale`, in memory of its own that cannot shrink under the
// compositor: allocated in full (so that a lack of memory is an error here, not a SIGBUS
// later), then sealed.
std::unique_ptr<ShmBuffer> WaylandBackend::MakeBuffer(int scale) {
  auto b = std::make_unique<ShmBuffer>();
  b->scale = scale;
  b->width = width_ * scale;
  b->height = height_ * scale;
  // Both sides are at most kMaxWindowSide * kMaxScale, so the stride fits; the size must fit
  // the 32 bits wl_shm describes it with.
  const std::size_t bytes =
      static_cast<std::size_t>(b->width) * 4 * static_cast<std::size_t>(b->height);
  if (bytes > static_cast<std::size_t>(INT32_MAX))
    throw PlatformError("a window of " + std::to_string(b->width) + " x " +
                        std::to_string(b->height) + " pixels is too large");
  const int fd = memfd_create("zegar", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0)
    throw PlatformError(std::string("cannot create the window's memory: ") + std::strerror(errno));
  const int allocated = posix_fallocate(fd, 0, static_cast<off_t>(bytes));
  if (allocated != 0) {
    close(fd);
    if (allocated == ENOMEM || allocated == ENOSPC) throw std::bad_alloc();
    throw PlatformError(std::string("cannot allocate the window's memory: ") +
                        std::strerror(allocated));
  }
  fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) {
    const std::string reason = std::strerror(errno);
    close(fd);
    throw PlatformError("cannot map the window's memory: " + reason);
  }
  b->pixels = static_cast<std::uint8_t*>(memory);
  b->bytes = bytes;
  wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<std::int32_t>(bytes));
  close(fd);  // the compositor has its own
  Made(pool);
  b->buffer =
      wl_shm_pool_create_buffer(pool, 0, b->width, b->height, b->width * 4, WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);  // the buffer keeps the memory
  Made(b->buffer);
  wl_buffer_add_listener(b->buffer, &kBufferListener, b.get());
  // The ground where the client does not paint; the client's area is painted whole.
  const std::uint8_t ground[4] = {layout_.color.b, layout_.color.g, layout_.color.r, 255};
  for (std::size_t i = 0; i < bytes; i += 4) std::memcpy(b->pixels + i, ground, 4);
  b->missing = {{0, 0, layout_.client_width, layout_.client_height}};
  return b;
}

// New buffers for a new size or scale; those the compositor still reads are kept until it
// releases them.
void WaylandBackend::RenewBuffers(int scale) {
  // Both made before either is replaced: a failure leaves the old pair whole.
  std::unique_ptr<ShmBuffer> made[2] = {MakeBuffer(scale), MakeBuffer(scale)};
  for (int i = 0; i < 2; ++i) {
    if (buffers_[i] != nullptr && buffers_[i]->held) retired_.push_back(std::move(buffers_[i]));
    buffers_[i] = std::move(made[i]);
  }
  wl_region* opaque = Made(wl_compositor_create_region(compositor_));
  wl_region_add(opaque, 0, 0, width_, height_);
  wl_surface_set_opaque_region(surface_, opaque);
  wl_region_destroy(opaque);
}

// Paints the changed areas into a buffer the compositor does not hold, together with whatever
// that buffer missed while the other one was shown, and damages only the changed areas. A new
// scale or size is sent here, with the buffer made for it, and nowhere else.
void WaylandBackend::PaintPending() {
  std::erase_if(retired_, [](const std::unique_ptr<ShmBuffer>& b) { return !b->held; });
  if (!configured_ || surface_ == nullptr) return;
  const int scale = scales_.Wanted();
  if (buffers_[0] == nullptr || buffers_[0]->scale != scale ||
      buffers_[0]->width != width_ * scale || buffers_[0]->height != height_ * scale) {
    RenewBuffers(scale);
    renewed_ = true;
    AddDamage(pending_, {0, 0, layout_.client_width, layout_.client_height});
  }
  if (pending_.empty()) {
    // An acknowledged configure takes effect with a commit, also when nothing changed.
    if (commit_needed_) wl_surface_commit(surface_);
    commit_needed_ = false;
    return;
  }
  // The buffer shown last misses nothing; the other only what changed since.
  ShmBuffer* target = nullptr;
  for (auto& b : buffers_)
    if (!b->held && (target == nullptr || b->missing.size() < target->missing.size()))
      target = b.get();
  if (target == nullptr) return;  // both held: painted when one is released

  // Taken out before painting: what a paint invalidates waits for the next commit.
  std::vector<TRect> changed;
  changed.swap(pending_);
  const TRect client = ClientArea();
  std::vector<TRect> areas = target->missing;
  for (const TRect& area : changed) AddDamage(areas, area);
  for (const TRect& area : areas) {
    ScaledCanvas canvas(*target, {client.left, client.top}, area, pictures_);
    delivery_->Deliver([&] { client_->PaintArea(area, canvas); });
  }
  target->missing.clear();
  for (auto& b : buffers_) {
    if (b.get() == target) continue;
    for (const TRect& area : changed) AddDamage(b->missing, area);
    if (b->missing.size() > kMaxMissingAreas)
      b->missing = {{0, 0, layout_.client_width, layout_.client_height}};
  }

  if (scale_sent_ != target->scale) {
    wl_surface_set_buffer_scale(surface_, target->scale);
    scale_sent_ = target->scale;
  }
  wl_surface_attach(surface_, target->buffer, 0, 0);
  const int n = target->scale;
  if (renewed_) {
    wl_surface_damage_buffer(surface_, 0, 0, target->width, target->height);
  } else {
    for (const TRect& area : changed) {
      const TRect at = area.Offset(client.left, client.top);
      wl_surface_damage_buffer(surface_, at.left * n, at.top * n, at.Width() * n, at.Height() * n);
    }
  }
  wl_surface_commit(surface_);
  target->held = true;
  renewed_ = false;
  commit_needed_ = false;
}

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
  RaiseRecorded();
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

bool WaylandBackend::ReportError(const std::string& message) {
  std::fprintf(stderr, "zegar: %s\n", message.c_str());
  return true;
}

}  // namespace

std::unique_ptr<Backend> ConnectWayland() {
  // A launcher may hand over a connected socket; libwayland takes it from WAYLAND_SOCKET.
  if (const char* socket = std::getenv("WAYLAND_SOCKET"); socket != nullptr && *socket != '\0') {
    const std::string name = std::string("WAYLAND_SOCKET=") + socket;
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return nullptr;
    return std::make_unique<WaylandBackend>(display, name);
  }
  const char* variable = std::getenv("WAYLAND_DISPLAY");
  const std::string name = variable == nullptr ? std::string() : std::string(variable);
  if (name.empty()) return nullptr;
  // A socket name is looked up in the runtime directory; without one libwayland would print a
  // line of its own before failing, and the X11 fallback must stay silent.
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  if (name.front() != '/' && (runtime_dir == nullptr || runtime_dir[0] != '/')) return nullptr;
  wl_display* display = wl_display_connect(name.c_str());
  if (display == nullptr) return nullptr;
  return std::make_unique<WaylandBackend>(display, name);
}
