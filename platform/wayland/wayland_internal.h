// The Wayland backend. Where the compositor draws window frames (it offers xdg-decoration: KDE,
// the wlroots desktops), the window is an xdg toplevel of our own that asks for a server-side
// frame; elsewhere libdecor makes the toplevel and its plugin draws the frame, and only there is
// the plugin loaded. At whole scales each picture (or part of one) that a paint draws where a
// subsurface can stand becomes a cell: a subsurface of the window's own surface, in sync mode,
// showing a buffer made once of that part; a tick attaches the buffer to the changed cell and
// commits, drawing nothing. Where the compositor offers viewports and all the rest is ground, the
// window's own surface shows one pixel of the ground stretched over it (a single-pixel buffer
// where offered, else one pixel of shared memory). Otherwise the rest (and all of it at
// fractional scales) is painted into up to two shared-memory buffers, each written only after
// the compositor has released it, and only the changed areas are damaged. Where the
// compositor offers fractional scales and viewports, the buffers have the device pixels of the
// scale it prefers for the surface, at buffer scale 1, shown at the window's size through the
// viewport; elsewhere, on an output of integer scale N, they are N times the window's size at
// buffer scale N. A new scale is sent only with the first buffer of that scale. A window the
// compositor makes smaller than the face (maximised, fullscreen or tiled) shows the face shrunk
// to fit, centred on the ground.
//
// The backend's own files share this class: wayland_init.cpp (the connection, the registry and
// the outputs), wayland_window.cpp (the surface and the xdg toplevel of its own),
// wayland_libdecor.cpp (libdecor's toplevel, where a plugin is installed), wayland_shm.cpp (the
// buffers), wayland_commit.cpp (what is painted, damaged and committed) and wayland_loop.cpp
// (the loop's hooks).
#pragma once

#include <libdecor.h>
#include <sys/mman.h>
#include <wayland-client.h>

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fractional-scale-v1-client-protocol.h"
#include "platform/backend.h"
#include "platform/errors.h"
#include "platform/posix/posix_backend.h"
#include "platform/recorded_error.h"
#include "platform/scale/screen_scale.h"
#include "platform/wayland/buffer_damage.h"
#include "platform/wayland/cell_plan.h"
#include "platform/wayland/output_scales.h"
#include "single-pixel-buffer-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace wayland {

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
// The newest xdg_wm_base this code knows: 2 adds the tiled states, 4 and 5 the toplevel's
// bounds and the compositor's capabilities, 6 and 7 the suspended and constrained states, which
// ask nothing of a window that neither animates nor resizes itself. Bound no higher than the
// protocol file the clock is built with describes, nor than the compositor offers.
constexpr std::uint32_t kWmBaseVersion = 7;
// The largest window the compositor may ask for, in either direction: far beyond any screen,
// and small enough that its buffers stay within what wl_shm can describe.
constexpr int kMaxWindowSide = 16384;

// A wl_shm buffer of its own memory: a sealed memfd, mapped here and in the compositor.
struct ShmBuffer {
  wl_buffer* buffer = nullptr;
  std::uint8_t* pixels = nullptr;
  std::size_t bytes = 0;
  int width = 0, height = 0;  // in buffer pixels
  int scale = 1;              // the buffer scale: device pixels per buffer pixel
  ScreenScale face;           // the scale the client area is drawn at, centred in the buffer
  bool held = false;          // attached and not yet released by the compositor
  int cells_showing = 0;      // of a picture's buffer: the cells it is attached to
  bool composed = false;      // of a cell's composed buffer: a paint may still draw it
  // Of a cell's buffer: a surface beneath the window's own (so never seen) that shows the
  // buffer for as long as it lives. A compositor that keeps a buffer while a surface shows it
  // then has no reason to release it when a cell shows another, and the client is not woken.
  wl_surface* keeper = nullptr;
  wl_subsurface* keeper_subsurface = nullptr;
  wp_viewport* keeper_viewport = nullptr;

  ShmBuffer() = default;
  ShmBuffer(const ShmBuffer&) = delete;
  ShmBuffer& operator=(const ShmBuffer&) = delete;
  ~ShmBuffer() {
    DropKeeper();
    if (buffer != nullptr) wl_buffer_destroy(buffer);
    if (pixels != nullptr) munmap(pixels, bytes);
  }
  // The compositor may release the buffer once no cell shows it either.
  void DropKeeper() {
    if (keeper_viewport != nullptr) wp_viewport_destroy(keeper_viewport);
    if (keeper_subsurface != nullptr) wl_subsurface_destroy(keeper_subsurface);
    if (keeper != nullptr) wl_surface_destroy(keeper);
    keeper_viewport = nullptr;
    keeper_subsurface = nullptr;
    keeper = nullptr;
  }
};

// A part of a picture as a cell shows it: a buffer of its own, made the first time a cell shows
// it. A part of one colour is drawn into the window's buffer instead, like a fill.
struct PicturePart {
  bool one_colour = false;
  std::unique_ptr<ShmBuffer> buffer;
};

// A part's buffer goes at once where neither a cell nor the compositor holds it, else once both
// have let it go; its keeper goes now unless a cell still shows it.
inline void RetirePart(PicturePart& part, std::list<std::unique_ptr<ShmBuffer>>& retired) {
  if (part.buffer == nullptr) return;
  if (part.buffer->cells_showing == 0) part.buffer->DropKeeper();
  if (part.buffer->held || part.buffer->cells_showing > 0)
    retired.push_back(std::move(part.buffer));
  part.buffer.reset();
}

// A picture the layer handed over, and the parts of it cells have shown, by their rectangle.
struct HeldPicture {
  Bitmap32 share;    // the layer's pixels, drawn from while the picture is held
  PictureView view;  // of `share`
  std::map<std::array<int, 4>, PicturePart> parts;
};

// A subsurface of the window's surface that shows one picture's buffer, in sync mode: what it
// is given shows with the window's next commit.
struct Cell {
  wl_surface* surface = nullptr;
  wl_subsurface* subsurface = nullptr;
  Rect area;  // in the pixels of the window's buffer, as last placed
  int scale = 0;
  int width = 0, height = 0;   // in window pixels, as the opaque region was last given
  ShmBuffer* shown = nullptr;  // none while hidden
  // At other than whole scales: device pixels at buffer scale 1, shown at the cell's logical
  // size (none sent: 0).
  wp_viewport* viewport = nullptr;
  int destination_width = 0, destination_height = 0;
  std::array<wl_fixed_t, 2> source{};  // the size of the buffer shown, in 256ths of a pixel

  Cell() = default;
  Cell(const Cell&) = delete;
  Cell& operator=(const Cell&) = delete;
  ~Cell() {
    if (shown != nullptr) --shown->cells_showing;
    if (viewport != nullptr) wp_viewport_destroy(viewport);
    if (subsurface != nullptr) wl_subsurface_destroy(subsurface);
    if (surface != nullptr) wl_surface_destroy(surface);
  }
};

// The pixels of the window's surface: its size in buffer pixels, its buffer scale and the scale
// the face is drawn at.
struct SurfaceShape {
  int width = 0, height = 0;
  int scale = 0;
  ScreenScale face;
  bool operator==(const SurfaceShape&) const = default;
};

class WaylandBackend : public PosixBackend, private PosixLoop::Connection {
 public:
  WaylandBackend(wl_display* display, std::string name)
      : display_(display), name_(std::move(name)) {}
  ~WaylandBackend() override;

  void Initialize(Delivery& delivery) override;
  void SetApplicationIcon(std::span<const Bitmap32>) override {}  // the desktop entry's icon
  std::optional<Rect> PrimaryScreen() override { return std::nullopt; }
  void CreateMainWindow(const WindowLayout& layout, WindowClient& client) override;
  void ShowMainWindow(std::optional<Point> position) override;
  void InvalidateRect(const Rect& area) override;
  PictureId AddPicture(const Bitmap32& picture) override;
  void RemovePicture(PictureId picture) override;
  void Run() override;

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
  // The area a new window could take (4): the window's size is its own, and where it is larger
  // the compositor decides where it goes.
  static void ToplevelBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) noexcept {}
  // What the compositor's window menu, maximise, fullscreen and minimise do (5): the clock asks
  // for none of them.
  static void ToplevelCapabilities(void*, xdg_toplevel*, wl_array*) noexcept {}
  static constexpr xdg_toplevel_listener kToplevelListener = {ToplevelConfigure, ToplevelClose,
                                                              ToplevelBounds, ToplevelCapabilities};
  static void DecorationConfigure(void* data, zxdg_toplevel_decoration_v1*,
                                  std::uint32_t mode) noexcept;
  static constexpr zxdg_toplevel_decoration_v1_listener kDecorationListener = {DecorationConfigure};
  static void FractionalPreferredScale(void* data, wp_fractional_scale_v1*,
                                       std::uint32_t scale) noexcept;
  static constexpr wp_fractional_scale_v1_listener kFractionalScaleListener = {
      FractionalPreferredScale};

  // libdecor's toplevel.
  static void DecorError(libdecor* context, libdecor_error error, const char* message) noexcept;
  static void FrameConfigure(libdecor_frame* frame, libdecor_configuration* configuration,
                             void* data) noexcept;
  static void FrameClose(libdecor_frame* frame, void* data) noexcept;
  static void FrameCommit(libdecor_frame* frame, void* data) noexcept;
  static void FrameDismissPopup(libdecor_frame*, const char*, void*) noexcept {}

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
  std::string Where() const { return "the Wayland compositor " + Quoted(name_); }
  void MakeSurface();
  void MakeOwnToplevel();
  void MakeDecoratedToplevel();
  // Starts libdecor where a plugin can draw its frames; false (and told) where none is.
  bool StartDecor();
  void UseClientSideFrame();
  // A configure: the window's size for the states given (maximised, fullscreen or tiled take
  // the size the compositor says; any other state keeps the window's own).
  void Configured(int width, int height, bool fills_area);
  // Device pixels per window pixel: the compositor's fractional scale once said, else the
  // integer scale of the outputs.
  ScreenScale SurfaceScale() const;
  // Where the client's area lies in the surface's pixels: centred, halves toward zero.
  Rect ClientArea() const;
  std::unique_ptr<ShmBuffer> MakeShm(int width, int height);
  std::unique_ptr<ShmBuffer> MakeBuffer(int width, int height, int scale, ScreenScale face);
  ShmBuffer& PartBuffer(HeldPicture& picture, const Rect& source, int scale);
  // Attaches a cell's new buffer to a keeper of its own; `scale` is the buffer's scale where
  // there are no viewports.
  void KeepAttached(ShmBuffer& buffer, int scale);
  void RetireParts(HeldPicture& picture);
  // Paints the changed areas and shows in cells what can be; what is left goes to the buffer.
  // True where a cell changed.
  bool PaintCells(int scale, Point client_origin, const Rect& buffer_area);
  // At other than whole scales: cells cut on the grid where logical and device pixels meet,
  // each showing a buffer composed once of what the paint draws there. True where a cell
  // changed.
  bool PaintComposedCells(ScreenScale screen, Point client_origin, const Rect& buffer_area);
  // Takes what a paint of cells left for the window's buffer.
  void ForBuffer(const std::vector<Rect>& for_buffer);
  // The cell grid for the surface's shape, from a paint of the whole client area.
  bool PlanCellGrid(ScreenScale screen, Point client_origin);
  // The buffer of what `steps` draw over `cell`; none where that is the ground alone.
  ShmBuffer* ComposedBuffer(const std::vector<PaintStep>& steps, const Rect& cell,
                            ScreenScale screen);
  void ShowComposed(Cell& cell, ShmBuffer& buffer, const Rect& area, ScreenScale screen);
  // The composed buffers go (once released and in no cell): all of them, or those that no
  // longer stand for a paint.
  void RetireComposed();
  void RetireUnusedComposed();
  Cell& FreeCell();
  void ShowInCell(Cell& cell, ShmBuffer& buffer, const Rect& area, int scale);
  void AttachToCell(Cell& cell, ShmBuffer& buffer, int width, int height);
  void HideCell(Cell& cell);
  void HideCells();
  void Reshape(const SurfaceShape& shape);
  void RenewBuffers();
  void SecondBuffer();
  ShmBuffer& Ground();
  void ShowGround();
  void SizeThroughViewport(int buffer_scale);
  void PaintPending();
  // Raises what the callbacks of a dispatch recorded; `result` is libwayland's or libdecor's.
  void Dispatched(int result);
  void DispatchDecor();

  Delivery* delivery_ = nullptr;
  wl_display* display_;
  std::string name_;
  RecordedError callback_error_;  // in a callback, raised after dispatch
  wl_registry* registry_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  wl_shm* shm_ = nullptr;
  wl_subcompositor* subcompositor_ = nullptr;  // cells only where offered
  xdg_wm_base* wm_base_ = nullptr;
  zxdg_decoration_manager_v1* decoration_manager_ = nullptr;
  // Fractional scales are used only where both are offered.
  wp_viewporter* viewporter_ = nullptr;
  wp_fractional_scale_manager_v1* fractional_manager_ = nullptr;
  wp_single_pixel_buffer_manager_v1* single_pixel_manager_ = nullptr;
  std::map<std::uint32_t, wl_output*> outputs_;  // by global name
  OutputScales scales_;

  // libdecor, where the client draws the frame.
  libdecor* decor_ = nullptr;
  libdecor_interface decor_interface_{};
  libdecor_frame_interface frame_interface_{};
  libdecor_frame* frame_ = nullptr;
  std::string decor_error_;
  // The plugin waits on the display's descriptor (both Debian's do), so the display's wake is
  // its own.
  bool decor_on_display_ = true;
  bool hung_up_ = false;  // seen by the last wait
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
  wp_viewport* viewport_ = nullptr;  // wherever the compositor offers viewports
  wp_fractional_scale_v1* fractional_scale_ = nullptr;
  int preferred_120ths_ = 0;                            // the fractional scale said; 0 until said
  int destination_width_ = 0, destination_height_ = 0;  // the viewport's, as sent
  bool mapped_ = false;                                 // asked to be shown
  bool configured_ = false;     // the first configure came: buffers may be attached
  int width_ = 0, height_ = 0;  // the window, in window pixels: the client area or more
  int scale_sent_ = 1;          // the buffer scale the compositor has
  ScreenScale told_scale_;      // the scale the layer draws at
  bool renewed_ = false;        // new buffers: the whole window is damaged
  bool commit_needed_ = false;  // a configure was acknowledged
  SurfaceShape shape_;          // of the buffers, or of the ground stretched
  // One pixel of the ground, where the surface can stretch it: after a new shape the window's
  // surface shows it until a paint draws more than ground and cells.
  std::unique_ptr<ShmBuffer> ground_;
  bool ground_shown_ = false;
  bool painted_ = false;                   // the surface shows buffers_, not the ground
  std::unique_ptr<ShmBuffer> buffers_[2];  // the second made once needed
  // Of an old size, or of a picture gone, until released and in no cell; and the composed
  // buffers of the cells.
  std::list<std::unique_ptr<ShmBuffer>> retired_;
  BufferDamage damage_;  // what the buffers lack and what waits for a commit

  std::map<PictureId, HeldPicture> pictures_;  // valid until removed
  std::vector<std::unique_ptr<Cell>> cells_;   // placed in order, never overlapping
  // At other than whole scales: the cells' places for the surface's shape (empty until
  // planned), and their buffers, each distinct content once, found by the drawings that make
  // it (their pictures, parts and places within the cell: none where that is the ground).
  std::vector<Rect> cell_grid_;
  std::map<std::vector<int>, ShmBuffer*> composed_by_steps_;
  // By a hash of their pixels; kept among the retired buffers, which go before the connection.
  std::multimap<std::uint64_t, ShmBuffer*> composed_;
  PictureId next_picture_ = 1;
};

// libdecor's error callback carries no user data, only the context: this finds the backend.
std::map<libdecor*, WaylandBackend*>& DecorOwners();

}  // namespace wayland
