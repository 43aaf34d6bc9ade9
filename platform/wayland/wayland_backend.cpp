// The Wayland backend. libdecor makes the xdg toplevel and its decorations: server-side where
// the compositor offers xdg-decoration, drawn by its plugin otherwise. The content is painted
// into two shared-memory buffers, each written only after the compositor has released it, and
// only the changed areas are damaged. On an output of integer scale N the buffer is N times
// the window's size and every picture pixel covers N x N buffer pixels.
#include "platform/wayland/wayland_backend.h"

#include <libdecor.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/posix/event_loop.h"

namespace {

// The installed desktop entry's name, so that the shell shows its icon and name.
constexpr const char* kAppId = "io.github.zegar.Zegar";
// damage_buffer and set_buffer_scale.
constexpr std::uint32_t kCompositorVersion = 4;
// The scale and done events.
constexpr std::uint32_t kOutputVersion = 2;
// A buffer that has missed more changes than this is repainted whole.
constexpr std::size_t kMaxMissingAreas = 16;

std::string DisplayName() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  return name == nullptr ? std::string() : std::string(name);
}

// One wl_shm buffer of the window's size at the current scale, in a pool of its own.
struct ShmBuffer {
  wl_buffer* buffer = nullptr;
  std::uint8_t* pixels = nullptr;
  std::size_t bytes = 0;
  bool held = false;           // attached and not yet released by the compositor
  std::vector<TRect> missing;  // areas changed since this buffer was last shown
};

// Draws into a buffer at scale N: each window pixel is N x N buffer pixels. Everything is
// clipped to `clip`, the area being painted.
class ScaledCanvas : public Canvas {
 public:
  ScaledCanvas(ShmBuffer& buffer, int stride, int scale, const TRect& clip,
               const std::map<PictureId, Bitmap32>& pictures)
      : buffer_(buffer), stride_(stride), scale_(scale), clip_(clip), pictures_(pictures) {}

  void FillRect(const TRect& area, Rgb color) override {
    const TRect r = area.Intersect(clip_);
    if (r.Empty()) return;
    const std::uint8_t pixel[4] = {color.b, color.g, color.r, 255};
    for (int y = r.top * scale_; y < r.bottom * scale_; ++y) {
      std::uint8_t* row = Row(y);
      for (int x = r.left * scale_; x < r.right * scale_; ++x) std::memcpy(row + x * 4, pixel, 4);
    }
  }

  void DrawPicture(PictureId picture, const TRect& source, TPoint at) override {
    const auto it = pictures_.find(picture);
    if (it == pictures_.end()) return;
    const Bitmap32& bitmap = it->second;
    const TRect inside = source.Intersect({0, 0, bitmap.Width(), bitmap.Height()});
    const TRect target = inside.Offset(at.x - source.left, at.y - source.top).Intersect(clip_);
    if (target.Empty()) return;
    const int dx = source.left - at.x, dy = source.top - at.y;  // target to picture
    const std::size_t span = static_cast<std::size_t>(target.Width()) * 4;
    for (int y = target.top; y < target.bottom; ++y) {
      const std::uint8_t* from = bitmap.Row(y + dy).data() + (target.left + dx) * 4;
      std::uint8_t* first = Row(y * scale_) + target.left * scale_ * 4;
      if (scale_ == 1) {
        std::memcpy(first, from, span);
        continue;
      }
      std::uint8_t* out = first;
      for (int x = 0; x < target.Width(); ++x, from += 4)
        for (int i = 0; i < scale_; ++i, out += 4) std::memcpy(out, from, 4);
      for (int i = 1; i < scale_; ++i)
        std::memcpy(Row(y * scale_ + i) + target.left * scale_ * 4, first, span * scale_);
    }
  }

 private:
  std::uint8_t* Row(int y) { return buffer_.pixels + static_cast<std::size_t>(y) * stride_; }

  ShmBuffer& buffer_;
  int stride_;
  int scale_;
  TRect clip_;
  const std::map<PictureId, Bitmap32>& pictures_;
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
  PictureId AddPicture(const Bitmap32& picture) override;
  void RemovePicture(PictureId picture) override { pictures_.erase(picture); }
  int StartTimer(int interval_ms, std::function<void()> tick) override {
    return loop_.Timers().Start(interval_ms, std::move(tick));
  }
  void StopTimer(int id) override { loop_.Timers().Stop(id); }
  void Run() override;
  void Quit() noexcept override { loop_.Quit(); }
  bool ReportError(const std::string& message) override;

 private:
  struct Output {
    wl_output* output = nullptr;
    std::uint32_t name = 0;
    int scale = 1;
    int pending_scale = 1;
  };

  // Registry.
  // Callbacks from libwayland and libdecor never throw: they record what went wrong, and it is
  // raised once dispatching has returned.
  static void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version) noexcept;
  static void GlobalRemove(void* data, wl_registry* registry, std::uint32_t name) noexcept;
  static constexpr wl_registry_listener kRegistryListener = {Global, GlobalRemove};

  // Outputs and the surface's presence on them.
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
  static constexpr wl_surface_listener kSurfaceListener = {SurfaceEnter, SurfaceLeave};

  static void BufferRelease(void* data, wl_buffer* buffer) noexcept;
  static constexpr wl_buffer_listener kBufferListener = {BufferRelease};

  // libdecor.
  static void DecorError(libdecor* context, libdecor_error error, const char* message) noexcept;
  static void FrameConfigure(libdecor_frame* frame, libdecor_configuration* configuration,
                             void* data) noexcept;
  static void FrameClose(libdecor_frame* frame, void* data) noexcept;
  static void FrameCommit(libdecor_frame* frame, void* data) noexcept;
  static void FrameDismissPopup(libdecor_frame*, const char*, void*) noexcept {}

  // Runs a callback's work, keeping the first error it raises for after dispatch.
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
  int WantedScale() const;
  void UpdateScale();
  void CreateBuffers();
  void DestroyBuffers();
  void PaintPending();
  void Dispatch();

  Delivery* delivery_ = nullptr;
  wl_display* display_;
  std::string name_;
  std::exception_ptr failed_;  // in a callback, raised after dispatch
  wl_registry* registry_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  wl_shm* shm_ = nullptr;
  bool has_wm_base_ = false;
  std::vector<Output> outputs_;
  libdecor* decor_ = nullptr;
  libdecor_interface decor_interface_{};
  libdecor_frame_interface frame_interface_{};
  std::string decor_error_;

  WindowLayout layout_;
  WindowClient* client_ = nullptr;
  wl_surface* surface_ = nullptr;
  libdecor_frame* frame_ = nullptr;
  std::vector<wl_output*> entered_;
  bool mapped_ = false;      // asked to be shown
  bool configured_ = false;  // the first configure came: buffers may be attached
  int scale_ = 1;            // of the buffers
  int stride_ = 0;
  ShmBuffer buffers_[2];
  ShmBuffer* shown_ = nullptr;  // the buffer last attached
  std::vector<TRect> pending_;  // changed and not yet committed, in window pixels

  std::map<PictureId, Bitmap32> pictures_;
  PictureId next_picture_ = 1;
  PosixLoop loop_;
};

// libdecor's error callback carries no user data, only the context: this finds the backend.
std::map<libdecor*, WaylandBackend*>& DecorOwners() {
  static std::map<libdecor*, WaylandBackend*> owners;
  return owners;
}

WaylandBackend::~WaylandBackend() {
  DestroyBuffers();
  if (frame_ != nullptr) libdecor_frame_unref(frame_);
  if (surface_ != nullptr) wl_surface_destroy(surface_);
  if (decor_ != nullptr) {
    DecorOwners().erase(decor_);
    libdecor_unref(decor_);
  }
  for (Output& o : outputs_) wl_output_destroy(o.output);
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
        self->compositor_ = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, kCompositorVersion));
    } else if (which == wl_shm_interface.name) {
      if (self->shm_ == nullptr)
        self->shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (which == "xdg_wm_base") {
      self->has_wm_base_ = true;  // libdecor binds it
    } else if (which == wl_output_interface.name && version >= kOutputVersion) {
      auto* output = static_cast<wl_output*>(
          wl_registry_bind(registry, name, &wl_output_interface, kOutputVersion));
      wl_output_add_listener(output, &kOutputListener, self);
      try {
        self->outputs_.push_back({output, name});
      } catch (...) {
        wl_output_destroy(output);
        throw;
      }
    }
  });
}

void WaylandBackend::GlobalRemove(void* data, wl_registry*, std::uint32_t name) noexcept {
  auto* self = static_cast<WaylandBackend*>(data);
  self->Record([&] {
    const auto it = std::find_if(self->outputs_.begin(), self->outputs_.end(),
                                 [&](const Output& o) { return o.name == name; });
    if (it == self->outputs_.end()) return;
    std::erase(self->entered_, it->output);
    wl_output_destroy(it->output);
    self->outputs_.erase(it);
    self->UpdateScale();
  });
}

void WaylandBackend::OutputScale(void* data, wl_output* output, std::int32_t factor) noexcept {
  auto* self = static_cast<WaylandBackend*>(data);
  for (Output& o : self->outputs_)
    if (o.output == output) o.pending_scale = std::max(1, factor);
}

void WaylandBackend::OutputDone(void* data, wl_output* output) noexcept {
  auto* self = static_cast<WaylandBackend*>(data);
  for (Output& o : self->outputs_)
    if (o.output == output) o.scale = o.pending_scale;
  self->Record([self] { self->UpdateScale(); });
}

// The compositor names the output once for every wl_output bound on the connection, also for
// those libdecor's plugin bound for itself; only ours carry a scale we know, so the others are
// left out, lest the window briefly count as on an output of unknown scale.
void WaylandBackend::SurfaceEnter(void* data, wl_surface*, wl_output* output) noexcept {
  auto* self = static_cast<WaylandBackend*>(data);
  self->Record([&] {
    const bool ours = std::any_of(self->outputs_.begin(), self->outputs_.end(),
                                  [&](const Output& o) { return o.output == output; });
    if (!ours) return;
    if (std::find(self->entered_.begin(), self->entered_.end(), output) == self->entered_.end())
      self->entered_.push_back(output);
    self->UpdateScale();
  });
}

void WaylandBackend::SurfaceLeave(void* data, wl_surface*, wl_output* output) noexcept {
  auto* self = static_cast<WaylandBackend*>(data);
  std::erase(self->entered_, output);
  self->Record([self] { self->UpdateScale(); });
}

void WaylandBackend::BufferRelease(void* data, wl_buffer*) noexcept {
  static_cast<ShmBuffer*>(data)->held = false;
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

// Every configure is answered with the window's own size: it cannot be resized, maximised or
// made fullscreen, whatever the compositor suggests.
void WaylandBackend::FrameConfigure(libdecor_frame* frame, libdecor_configuration* configuration,
                                    void* data) noexcept {
  auto* self = static_cast<WaylandBackend*>(data);
  self->Record([&] {
    libdecor_state* state =
        libdecor_state_new(self->layout_.client_width, self->layout_.client_height);
    libdecor_frame_commit(frame, state, configuration);
    libdecor_state_free(state);
    if (!self->configured_) {
      self->configured_ = true;
      AddDamage(self->pending_, {0, 0, self->layout_.client_width, self->layout_.client_height});
    }
    self->PaintPending();
    // The acknowledged configure and the decoration's subsurfaces take effect with this commit,
    // also when no new content was attached.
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
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &kRegistryListener, this);
  Roundtrip();  // the globals
  Roundtrip();  // the outputs' scales
  const std::string where = "the Wayland compositor \"" + name_ + "\"";
  if (compositor_ == nullptr)
    throw PlatformError(where + " offers no wl_compositor of version " +
                        std::to_string(kCompositorVersion));
  if (shm_ == nullptr) throw PlatformError(where + " offers no shared-memory buffers (wl_shm)");
  if (!has_wm_base_) throw PlatformError(where + " offers no desktop windows (xdg_wm_base)");

  if (decor_ != nullptr) throw PlatformError("The window system is initialized already");
  decor_interface_.error = DecorError;
  decor_ = libdecor_new(display_, &decor_interface_);
  if (decor_ == nullptr) throw PlatformError(where + ": cannot start libdecor");
  DecorOwners()[decor_] = this;
  Roundtrip();  // libdecor's own globals
  if (!decor_error_.empty()) throw PlatformError(where + ": " + decor_error_);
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
  const std::string where = "the Wayland compositor \"" + name_ + "\"";
  if (error == EPROTO) {
    const wl_interface* interface = nullptr;
    std::uint32_t id = 0;
    const std::uint32_t code = wl_display_get_protocol_error(display_, &interface, &id);
    throw PlatformError(where + " closed the connection: protocol error " + std::to_string(code) +
                        " on " + (interface != nullptr ? interface->name : "an object"));
  }
  throw PlatformError("connection to " + where + " lost");
}

void WaylandBackend::CreateMainWindow(const WindowLayout& layout, WindowClient& client) {
  if (decor_ == nullptr) throw PlatformError("The window system is not initialized");
  if (surface_ != nullptr) throw PlatformError("The main window exists already");
  layout_ = layout;
  client_ = &client;

  surface_ = wl_compositor_create_surface(compositor_);
  wl_surface_add_listener(surface_, &kSurfaceListener, this);
  // Every pixel is painted, so the compositor need draw nothing beneath the window.
  wl_region* opaque = wl_compositor_create_region(compositor_);
  wl_region_add(opaque, 0, 0, layout.client_width, layout.client_height);
  wl_surface_set_opaque_region(surface_, opaque);
  wl_region_destroy(opaque);

  frame_interface_.configure = FrameConfigure;
  frame_interface_.close = FrameClose;
  frame_interface_.commit = FrameCommit;
  frame_interface_.dismiss_popup = FrameDismissPopup;
  frame_ = libdecor_decorate(decor_, surface_, &frame_interface_, this);
  if (frame_ == nullptr) throw PlatformError("cannot create the window's frame");
  libdecor_frame_set_title(frame_, layout.caption.c_str());
  libdecor_frame_set_app_id(frame_, kAppId);
  if (layout.dialog_frame) {
    libdecor_frame_set_min_content_size(frame_, layout.client_width, layout.client_height);
    libdecor_frame_set_max_content_size(frame_, layout.client_width, layout.client_height);
    libdecor_frame_unset_capabilities(
        frame_,
        static_cast<libdecor_capabilities>(LIBDECOR_ACTION_RESIZE | LIBDECOR_ACTION_FULLSCREEN));
  }
  UpdateScale();
}

// The compositor places the window; there is no position to give.
void WaylandBackend::ShowMainWindow(std::optional<TPoint>) {
  if (frame_ == nullptr || mapped_) return;
  mapped_ = true;
  libdecor_frame_map(frame_);
  wl_display_flush(display_);
}

void WaylandBackend::InvalidateRect(const TRect& area) {
  AddDamage(pending_, area.Intersect({0, 0, layout_.client_width, layout_.client_height}));
}

PictureId WaylandBackend::AddPicture(const Bitmap32& picture) {
  const PictureId id = next_picture_++;
  pictures_.emplace(id, picture);
  return id;
}

// The largest scale of the outputs the window is on; before it is on any, of all outputs, so
// that the first frame is already sharp on a single HiDPI screen.
int WaylandBackend::WantedScale() const {
  int scale = 1;
  for (const Output& o : outputs_)
    if (entered_.empty() || std::find(entered_.begin(), entered_.end(), o.output) != entered_.end())
      scale = std::max(scale, o.scale);
  return scale;
}

void WaylandBackend::UpdateScale() {
  if (surface_ == nullptr) return;
  const int scale = WantedScale();
  if (scale == scale_ && buffers_[0].buffer != nullptr) return;
  DestroyBuffers();
  scale_ = scale;
  CreateBuffers();
  wl_surface_set_buffer_scale(surface_, scale_);
  AddDamage(pending_, {0, 0, layout_.client_width, layout_.client_height});
}

// Both buffers in one shared-memory file; each starts out missing everything.
void WaylandBackend::CreateBuffers() {
  const int width = layout_.client_width * scale_, height = layout_.client_height * scale_;
  stride_ = width * 4;
  const std::size_t bytes = static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height);
  const int fd = memfd_create("zegar", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(2 * bytes)) != 0) {
    const std::string reason = std::strerror(errno);
    if (fd >= 0) close(fd);
    throw PlatformError("cannot create the window's shared memory: " + reason);
  }
  void* memory = mmap(nullptr, 2 * bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) {
    const std::string reason = std::strerror(errno);
    close(fd);
    throw PlatformError("cannot map the window's shared memory: " + reason);
  }
  wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<std::int32_t>(2 * bytes));
  close(fd);  // the compositor has its own
  for (int i = 0; i < 2; ++i) {
    ShmBuffer& b = buffers_[i];
    b.buffer = wl_shm_pool_create_buffer(pool, static_cast<std::int32_t>(i * bytes), width, height,
                                         stride_, WL_SHM_FORMAT_XRGB8888);
    wl_buffer_add_listener(b.buffer, &kBufferListener, &b);
    b.pixels = static_cast<std::uint8_t*>(memory) + i * bytes;
    b.bytes = bytes;
    b.held = false;
    b.missing = {{0, 0, layout_.client_width, layout_.client_height}};
  }
  wl_shm_pool_destroy(pool);  // the buffers keep the memory
  shown_ = nullptr;
}

void WaylandBackend::DestroyBuffers() {
  if (buffers_[0].buffer == nullptr) return;
  munmap(buffers_[0].pixels, 2 * buffers_[0].bytes);
  for (ShmBuffer& b : buffers_) {
    wl_buffer_destroy(b.buffer);
    b = {};
  }
  shown_ = nullptr;
}

// Paints the changed areas into a buffer the compositor does not hold, together with whatever
// that buffer missed while the other one was shown, and damages only the changed areas.
void WaylandBackend::PaintPending() {
  if (!configured_ || pending_.empty() || buffers_[0].buffer == nullptr) return;
  // The buffer shown last misses nothing; the other only what changed since.
  ShmBuffer* target = nullptr;
  for (ShmBuffer& b : buffers_)
    if (!b.held && (target == nullptr || b.missing.size() < target->missing.size())) target = &b;
  if (target == nullptr) return;  // both held: painted when one is released

  std::vector<TRect> areas = target->missing;
  for (const TRect& area : pending_) AddDamage(areas, area);
  for (const TRect& area : areas) {
    ScaledCanvas canvas(*target, stride_, scale_, area, pictures_);
    delivery_->Deliver([&] { client_->PaintArea(area, canvas); });
  }
  target->missing.clear();
  for (ShmBuffer& b : buffers_) {
    if (&b == target) continue;
    for (const TRect& area : pending_) AddDamage(b.missing, area);
    if (b.missing.size() > kMaxMissingAreas)
      b.missing = {{0, 0, layout_.client_width, layout_.client_height}};
  }

  wl_surface_attach(surface_, target->buffer, 0, 0);
  for (const TRect& area : pending_)
    wl_surface_damage_buffer(surface_, area.left * scale_, area.top * scale_, area.Width() * scale_,
                             area.Height() * scale_);
  wl_surface_commit(surface_);
  target->held = true;
  shown_ = target;
  pending_.clear();
}

void WaylandBackend::Dispatch() {
  const int dispatched = wl_display_dispatch_pending(display_);
  RaiseRecorded();
  if (dispatched < 0) ConnectionLost();
  if (!decor_error_.empty())
    throw PlatformError("the Wayland compositor \"" + name_ + "\": " + decor_error_);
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
  if (decor_ == nullptr) throw PlatformError("The window system is not initialized");
  loop_.Run(*this, *delivery_);
  wl_display_flush(display_);
}

bool WaylandBackend::ReportError(const std::string& message) {
  std::fprintf(stderr, "zegar: %s\n", message.c_str());
  return true;
}

}  // namespace

std::unique_ptr<Backend> ConnectWayland() {
  const std::string name = DisplayName();
  if (name.empty()) return nullptr;
  // A socket name is looked up in the runtime directory; without one libwayland would print a
  // line of its own before failing, and the X11 fallback must stay silent.
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  if (name.front() != '/' && (runtime_dir == nullptr || runtime_dir[0] != '/')) return nullptr;
  wl_display* display = wl_display_connect(name.c_str());
  if (display == nullptr) return nullptr;
  return std::make_unique<WaylandBackend>(display, name);
}
