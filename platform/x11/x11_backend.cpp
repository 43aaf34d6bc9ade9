// The X11 backend, through XCB: one top-level window painted by copies from pictures the
// server keeps as pixmaps, waited on in the shared poll loop with the timers.
#include "platform/x11/x11_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>
#include <xcb/xinerama.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/posix/event_loop.h"
#include "platform/x11/pixel_format.h"

namespace {

constexpr std::uint32_t kMwmHintsFunctions = 1u << 0;
constexpr std::uint32_t kMwmHintsDecorations = 1u << 1;
constexpr std::uint32_t kMwmFuncMove = 1u << 2;
constexpr std::uint32_t kMwmFuncMinimize = 1u << 3;
constexpr std::uint32_t kMwmFuncClose = 1u << 5;
constexpr std::uint32_t kMwmDecorBorder = 1u << 1;
constexpr std::uint32_t kMwmDecorTitle = 1u << 3;
constexpr std::uint32_t kMwmDecorMenu = 1u << 4;
constexpr std::uint32_t kMwmFuncResize = 1u << 1;
constexpr std::uint32_t kMwmFuncMaximize = 1u << 4;
constexpr std::uint32_t kMwmDecorResize = 1u << 2;
constexpr std::uint32_t kMwmDecorMinimize = 1u << 5;
constexpr std::uint32_t kMwmDecorMaximize = 1u << 6;

// Fixed header of a PutImage request, in bytes.
constexpr std::size_t kPutImageHeader = 24;
// Fixed part of a ChangeProperty request, in bytes.
constexpr std::size_t kChangePropertyHeader = 24;

std::string DisplayName() {
  const char* display = std::getenv("DISPLAY");
  return display == nullptr ? std::string() : std::string(display);
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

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

// Connects to the display DISPLAY names. A server that refuses the connection gives its reason,
// which libxcb writes straight to standard error in lines of its own: it is caught here, so that
// it goes into our one line instead (nothing else runs meanwhile).
xcb_connection_t* Connect(int* screen_number, std::string& refusal) {
  int caught[2] = {-1, -1};
  const int saved = dup(STDERR_FILENO);
  if (saved < 0 || pipe2(caught, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (saved >= 0) close(saved);
    return xcb_connect(nullptr, screen_number);
  }
  std::fflush(stderr);
  dup2(caught[1], STDERR_FILENO);
  close(caught[1]);
  xcb_connection_t* connection = xcb_connect(nullptr, screen_number);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(caught[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  close(caught[0]);
  if (xcb_connection_has_error(connection) == 0) {
    // Not a refusal: whatever it was goes on as it came.
    if (!text.empty()) std::fputs(text.c_str(), stderr);
    return connection;
  }
  // Its lines as one, with no control characters.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  std::string words;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] != ' ' || (!words.empty() && text[i - 1] != ' ')) words += text[i];
  while (!words.empty() && words.back() == ' ') words.pop_back();
  refusal = words;
  return connection;
}

// An event or error of XCB's, freed however its handling ends.
struct FreeXcb {
  void operator()(void* p) const { std::free(p); }
};
using Event = std::unique_ptr<xcb_generic_event_t, FreeXcb>;
using Error = std::unique_ptr<xcb_generic_error_t, FreeXcb>;

// The core protocol's name of an error, as Xlib's error texts give it, with its numbers.
std::string XErrorText(const xcb_generic_error_t& error) {
  static constexpr const char* kNames[] = {
      nullptr,     "BadRequest", "BadValue",    "BadWindow",   "BadPixmap", "BadAtom",
      "BadCursor", "BadFont",    "BadMatch",    "BadDrawable", "BadAccess", "BadAlloc",
      "BadColor",  "BadGC",      "BadIDChoice", "BadName",     "BadLength", "BadImplementation"};
  const std::string numbers = "X error " + std::to_string(error.error_code) + " on request " +
                              std::to_string(error.major_code) + "." +
                              std::to_string(error.minor_code);
  if (error.error_code > 0 && error.error_code < std::size(kNames))
    return std::string(kNames[error.error_code]) + " (" + numbers + ")";
  return numbers;
}

bool HasExtension(xcb_connection_t* c, xcb_extension_t* extension) {
  const xcb_query_extension_reply_t* data = xcb_get_extension_data(c, extension);
  return data != nullptr && data->present;
}

class X11Backend : public Backend, private Canvas, private PosixLoop::Connection {
 public:
  ~X11Backend() override;

  void Initialize(Delivery& delivery) override;
  void SetApplicationIcon(std::span<const Bitmap32> images) override;
  std::optional<TRect> PrimaryScreen() override;
  void CreateMainWindow(const WindowLayout& layout, WindowClient& client) override;
  void ShowMainWindow(std::optional<TPoint> position) override;
  void InvalidateRect(const TRect& area) override;
  PictureId AddPicture(PictureView picture) override;
  void RemovePicture(PictureId picture) override;
  int StartTimer(int interval_ms, std::function<void()> tick) override {
    return loop_.Timers().Start(interval_ms, std::move(tick));
  }
  void StopTimer(int id) override { loop_.Timers().Stop(id); }
  void Run() override;
  void Quit() noexcept override { loop_.Quit(); }
  bool ReportError(const std::string& message) override;

 private:
  // Drawing into the window, while a paint runs.
  void FillRect(const TRect& area, Rgb color) override;
  void DrawPicture(PictureId picture, const TRect& source, TPoint at) override;

  // A picture the server keeps as a pixmap, with the client's pixels it came from (shared, not
  // copied), so that a pixmap the server refuses or loses can be drawn and sent again.
  struct HeldPicture {
    PictureView pixels;       // valid until the picture is removed
    xcb_pixmap_t pixmap = 0;  // 0: the server has none now
    // Sequence numbers of the requests that made and filled the pixmap.
    std::uint32_t first_request = 0, last_request = 0;
  };
  bool SendPicture(HeldPicture& held, bool wait);
  void PutPixels(PictureView picture, const TRect& source, TPoint at);
  void OnXError(const xcb_generic_error_t& error);
  // Throws where the server refused the request, naming `what` it was to make.
  void Check(xcb_void_cookie_t cookie, const char* what);
  void TellXError(const xcb_generic_error_t& error, const char* what);

  void ChooseVisual(int screen_number);
  std::uint32_t PixelOf(Rgb color) const;
  xcb_atom_t Atom(const char* name);
  void SetSizeHints();
  void SetMotifHints();
  void SetIconProperty();
  void ChangePropertyInPieces(xcb_atom_t property, xcb_atom_t type,
                              const std::vector<std::uint32_t>& values);
  // The loop's hooks: events are read by XCB, so the poll only wakes the loop.
  std::optional<short> BeforeWait() override;
  int Fd() const override { return xcb_get_file_descriptor(connection_); }
  void AfterWait(short) override {}

  void HandleEvent(const xcb_generic_event_t& event);
  void PaintPending();
  void CheckConnection() const;

  Delivery* delivery_ = nullptr;
  xcb_connection_t* connection_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  xcb_visualid_t visual_ = 0;
  PixelFormat format_;
  xcb_colormap_t colormap_ = 0;
  bool ewmh_ready_ = false;
  xcb_ewmh_connection_t ewmh_{};
  xcb_atom_t wm_protocols_ = 0, wm_delete_window_ = 0, motif_wm_hints_ = 0;
  std::size_t max_request_bytes_ = 0;

  xcb_window_t window_ = 0;
  xcb_gcontext_t gc_ = 0;
  std::optional<std::uint32_t> gc_foreground_;
  WindowLayout layout_;
  WindowClient* client_ = nullptr;
  std::vector<std::uint32_t> icon_;  // _NET_WM_ICON until it is sent: w, h, ARGB rows
  std::optional<TPoint> position_;   // where the frame's outer top-left corner was put
  bool shown_ = false;
  bool mapped_ = false;
  bool window_destroyed_ = false;
  std::vector<TRect> pending_;
  std::map<PictureId, HeldPicture> pictures_;
  PictureId next_picture_ = 1;
  // Pixmaps of ours the server refused or lost: further errors naming them follow from that.
  std::vector<xcb_pixmap_t> failed_pixmaps_;
  // Kinds of picture error told already (code, request, minor).
  std::set<std::tuple<int, int, int>> told_;

  PosixLoop loop_;
};

X11Backend::~X11Backend() {
  if (connection_ == nullptr) return;
  for (const auto& [id, held] : pictures_)
    if (held.pixmap != 0) xcb_free_pixmap(connection_, held.pixmap);
  if (gc_ != 0) xcb_free_gc(connection_, gc_);
  if (window_ != 0) xcb_destroy_window(connection_, window_);
  if (colormap_ != 0) xcb_free_colormap(connection_, colormap_);
  if (ewmh_ready_) xcb_ewmh_connection_wipe(&ewmh_);
  xcb_flush(connection_);
  xcb_disconnect(connection_);
}

void X11Backend::Initialize(Delivery& delivery) {
  delivery_ = &delivery;
  const std::string display = DisplayName();
  if (display.empty()) throw PlatformError("DISPLAY is not set");
  int screen_number = 0;
  std::string refusal;
  connection_ = Connect(&screen_number, refusal);
  if (!refusal.empty())
    throw PlatformError("the X server of display \"" + display +
                        "\" refused the connection: " + refusal);
  if (xcb_connection_has_error(connection_))
    throw PlatformError("cannot open display \"" + display + "\"");

  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
  for (int i = 0; i < screen_number && it.rem > 0; ++i) xcb_screen_next(&it);
  if (it.rem == 0) throw PlatformError("display \"" + display + "\" has no such screen");
  screen_ = it.data;
  ChooseVisual(screen_number);

  // In 4-byte units; with BIG-REQUESTS this is far above the 256 KiB of the core protocol.
  max_request_bytes_ = static_cast<std::size_t>(xcb_get_maximum_request_length(connection_)) * 4;

  if (xcb_ewmh_init_atoms_replies(&ewmh_, xcb_ewmh_init_atoms(connection_, &ewmh_), nullptr) == 0)
    throw PlatformError("cannot read the window-manager atoms of display \"" + display + "\"");
  ewmh_ready_ = true;
  wm_protocols_ = Atom("WM_PROTOCOLS");
  wm_delete_window_ = Atom("WM_DELETE_WINDOW");
  motif_wm_hints_ = Atom("_MOTIF_WM_HINTS");
}

// A TrueColor visual of a depth whose pixels we can write: the root visual where it is one (no
// colormap of our own needed), else 24-bit blue-green-red, which needs no conversion, else any.
// A DirectColor root visual has the server's ramps in its colormap, so it serves as TrueColor.
void X11Backend::ChooseVisual(int screen_number) {
  const xcb_setup_t* setup = xcb_get_setup(connection_);
  auto image_format = [&](int depth) -> const xcb_format_t* {
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f))
      if (f.data->depth == depth) return f.data;
    return nullptr;
  };
  std::optional<PixelFormat> best;
  int best_rank = 0;
  for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem > 0; xcb_depth_next(&d)) {
    const int depth = d.data->depth;
    if (depth != 15 && depth != 16 && depth != 24 && depth != 30 && depth != 32) continue;
    const xcb_format_t* f = image_format(depth);
    if (f == nullptr || (f->bits_per_pixel != 16 && f->bits_per_pixel != 32) ||
        f->bits_per_pixel < depth || f->scanline_pad % 8 != 0)
      continue;
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
      const bool root = v.data->visual_id == screen_->root_visual;
      if (v.data->_class != XCB_VISUAL_CLASS_TRUE_COLOR &&
          !(root && v.data->_class == XCB_VISUAL_CLASS_DIRECT_COLOR))
        continue;
      const PixelFormat format{v.data->red_mask,  v.data->green_mask, v.data->blue_mask, depth,
                               f->bits_per_pixel, f->scanline_pad};
      const int rank = root ? 3 : format.IsBgrx() ? 2 : 1;
      if (rank > best_rank) {
        best = format;
        best_rank = rank;
        visual_ = v.data->visual_id;
      }
    }
  }
  if (!best)
    throw PlatformError("screen " + std::to_string(screen_number) + " of display \"" +
                        DisplayName() + "\" (depth " + std::to_string(screen_->root_depth) +
                        ") has no TrueColor visual of a depth the clock draws on (15, 16, 24, "
                        "30 or 32 bits)");
  // Images are written as little-endian pixels.
  if (best->bits_per_pixel > 8 && setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
    throw PlatformError("the X server's images are not little-endian");
  format_ = *best;
}

std::uint32_t X11Backend::PixelOf(Rgb color) const {
  return PixelValue(format_, color);
}

xcb_atom_t X11Backend::Atom(const char* name) {
  auto cookie =
      xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, cookie, nullptr);
  if (reply == nullptr) throw PlatformError(std::string("cannot intern the X atom ") + name);
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

void X11Backend::SetApplicationIcon(std::span<const Bitmap32> images) {
  icon_.clear();
  for (const Bitmap32& image : images) {
    if (image.Empty()) continue;
    icon_.push_back(static_cast<std::uint32_t>(image.Width()));
    icon_.push_back(static_cast<std::uint32_t>(image.Height()));
    for (int y = 0; y < image.Height(); ++y) {
      const auto row = image.Row(y);
      for (std::size_t i = 0; i < row.size(); i += 4)
        icon_.push_back(static_cast<std::uint32_t>(row[i + 3]) << 24 |
                        static_cast<std::uint32_t>(row[i + 2]) << 16 |
                        static_cast<std::uint32_t>(row[i + 1]) << 8 | row[i]);
    }
  }
}

void X11Backend::CreateMainWindow(const WindowLayout& layout, WindowClient& client) {
  if (connection_ == nullptr) throw PlatformError("The window system is not initialized");
  if (window_ != 0) throw PlatformError("The main window exists already");
  layout_ = layout;
  client_ = &client;

  // Checked one by one: each needs the one before, and a window the server refused would
  // leave a clock running that nobody sees.
  if (visual_ != screen_->root_visual) {
    const xcb_colormap_t colormap = xcb_generate_id(connection_);
    Check(xcb_create_colormap_checked(connection_, XCB_COLORMAP_ALLOC_NONE, colormap, screen_->root,
                                      visual_),
          "colormap");
    colormap_ = colormap;
  }
  const std::uint32_t background = PixelOf(layout.color);
  // Value order follows the mask bits: back pixel, border pixel, event mask, colormap.
  const std::uint32_t values[] = {background, background,
                                  XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                                  colormap_ != 0 ? colormap_ : screen_->default_colormap};
  const xcb_window_t window = xcb_generate_id(connection_);
  Check(xcb_create_window_checked(
            connection_, static_cast<std::uint8_t>(format_.depth), window, screen_->root, 0, 0,
            static_cast<std::uint16_t>(layout.client_width),
            static_cast<std::uint16_t>(layout.client_height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
            visual_, XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP,
            values),
        "window");
  window_ = window;
  const xcb_gcontext_t gc = xcb_generate_id(connection_);
  const std::uint32_t no_exposures = 0;
  Check(xcb_create_gc_checked(connection_, gc, window_, XCB_GC_GRAPHICS_EXPOSURES, &no_exposures),
        "window's graphics context");
  gc_ = gc;

  const std::string& title = layout.caption;
  xcb_icccm_set_wm_name(connection_, window_,
                        IsAscii(title) ? xcb_atom_t{XCB_ATOM_STRING} : ewmh_.UTF8_STRING, 8,
                        static_cast<std::uint32_t>(title.size()), title.data());
  xcb_ewmh_set_wm_name(&ewmh_, window_, static_cast<std::uint32_t>(title.size()), title.data());
  // Instance and class, each ending in a zero byte.
  static constexpr char kClass[] = "zegar\0Zegar";
  xcb_icccm_set_wm_class(connection_, window_, sizeof kClass, kClass);
  xcb_atom_t protocols[] = {wm_delete_window_};
  xcb_icccm_set_wm_protocols(connection_, window_, wm_protocols_, 1, protocols);
  xcb_icccm_wm_hints_t hints{};
  xcb_icccm_wm_hints_set_input(&hints, 1);
  xcb_icccm_wm_hints_set_normal(&hints);
  xcb_icccm_set_wm_hints(connection_, window_, &hints);
  xcb_ewmh_set_wm_pid(&ewmh_, window_, static_cast<std::uint32_t>(getpid()));
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0)
    xcb_icccm_set_wm_client_machine(connection_, window_, XCB_ATOM_STRING, 8,
                                    static_cast<std::uint32_t>(std::strlen(host)), host);
  SetSizeHints();
  SetMotifHints();
}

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

// The size hints, in one place: a dialog frame has min = max = the client size; the position
// is added once the window is placed.
void X11Backend::SetSizeHints() {
  xcb_size_hints_t hints{};
  if (layout_.dialog_frame) {
    xcb_icccm_size_hints_set_min_size(&hints, layout_.client_width, layout_.client_height);
    xcb_icccm_size_hints_set_max_size(&hints, layout_.client_width, layout_.client_height);
  }
  xcb_icccm_size_hints_set_base_size(&hints, layout_.client_width, layout_.client_height);
  if (position_) {
    xcb_icccm_size_hints_set_position(&hints, 1, position_->x, position_->y);
    // NorthWest: the position names the frame's outer top-left corner.
    xcb_icccm_size_hints_set_win_gravity(&hints, XCB_GRAVITY_NORTH_WEST);
  }
  xcb_icccm_set_wm_normal_hints(connection_, window_, &hints);
}

// A dialog frame: title with a close button, movable, no sizing and no maximise; minimising
// stays allowed (no button for it) so that the taskbar or window list can do it.
void X11Backend::SetMotifHints() {
  std::uint32_t functions = kMwmFuncMove | kMwmFuncMinimize | kMwmFuncClose;
  std::uint32_t decorations = kMwmDecorBorder | kMwmDecorTitle | kMwmDecorMenu;
  if (!layout_.dialog_frame) {
    functions |= kMwmFuncResize | kMwmFuncMaximize;
    decorations |= kMwmDecorResize | kMwmDecorMinimize | kMwmDecorMaximize;
  }
  const std::uint32_t motif[5] = {kMwmHintsFunctions | kMwmHintsDecorations, functions, decorations,
                                  0, 0};
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, motif_wm_hints_, motif_wm_hints_,
                      32, 5, motif);
}

// Sent once; the server keeps the property, so our copy goes.
void X11Backend::SetIconProperty() {
  ChangePropertyInPieces(ewmh_._NET_WM_ICON, XCB_ATOM_CARDINAL, icon_);
  icon_ = {};
}

// The icon's cardinals may pass the request limit of a server without BIG-REQUESTS, so the
// property is written in pieces: the first replaces, the rest append.
void X11Backend::ChangePropertyInPieces(xcb_atom_t property, xcb_atom_t type,
                                        const std::vector<std::uint32_t>& values) {
  const std::size_t per_request = (max_request_bytes_ - kChangePropertyHeader) / 4;
  std::size_t done = 0;
  do {
    const std::size_t count = std::min(per_request, values.size() - done);
    xcb_change_property(connection_, done == 0 ? XCB_PROP_MODE_REPLACE : XCB_PROP_MODE_APPEND,
                        window_, property, type, 32, static_cast<std::uint32_t>(count),
                        values.data() + done);
    done += count;
  } while (done < values.size());
}

void X11Backend::ShowMainWindow(std::optional<TPoint> position) {
  if (window_ == 0) return;
  if (!shown_ && position) {
    position_ = position;
    const std::uint32_t xy[] = {static_cast<std::uint32_t>(position->x),
                                static_cast<std::uint32_t>(position->y)};
    xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, xy);
    SetSizeHints();
  }
  shown_ = true;
  xcb_map_window(connection_, window_);
  xcb_flush(connection_);
}

void X11Backend::InvalidateRect(const TRect& area) {
  const TRect clipped{std::max(area.left, 0), std::max(area.top, 0),
                      std::min(area.right, layout_.client_width),
                      std::min(area.bottom, layout_.client_height)};
  AddDamage(pending_, clipped);
}

void X11Backend::PaintPending() {
  // Taken first: a paint may invalidate again, for the next round.
  std::vector<TRect> areas;
  areas.swap(pending_);
  // Areas changed while unmapped come back through Expose when the window is shown again.
  if (!mapped_) return;
  for (const TRect& area : areas) delivery_->Deliver([&] { client_->PaintArea(area, *this); });
  // The icon is large (hundreds of KB): sent after the window's map and first paint, it cannot
  // hold them up on a slow link.
  if (!areas.empty() && !icon_.empty()) SetIconProperty();
}

void X11Backend::FillRect(const TRect& area, Rgb color) {
  const std::uint32_t pixel = PixelOf(color);
  if (gc_foreground_ != pixel) {
    xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &pixel);
    gc_foreground_ = pixel;
  }
  const xcb_rectangle_t r{static_cast<std::int16_t>(area.left), static_cast<std::int16_t>(area.top),
                          static_cast<std::uint16_t>(area.Width()),
                          static_cast<std::uint16_t>(area.Height())};
  xcb_poly_fill_rectangle(connection_, window_, gc_, 1, &r);
}

// A picture the server failed is sent again, and waited for, at its next paint; drawn from the
// client's pixels while the server will not keep it.
void X11Backend::DrawPicture(PictureId picture, const TRect& source, TPoint at) {
  const auto found = pictures_.find(picture);
  if (found == pictures_.end()) throw UnknownPicture(picture);
  HeldPicture& held = found->second;
  if (held.pixmap == 0 && !SendPicture(held, true)) {
    PutPixels(held.pixels, source, at);
    return;
  }
  xcb_copy_area(connection_, held.pixmap, window_, gc_, static_cast<std::int16_t>(source.left),
                static_cast<std::int16_t>(source.top), static_cast<std::int16_t>(at.x),
                static_cast<std::int16_t>(at.y), static_cast<std::uint16_t>(source.Width()),
                static_cast<std::uint16_t>(source.Height()));
}

// A pixmap of the window's depth, filled once: the pixels go, converted to the visual's format
// where it is not blue-green-red, in bands of rows that each fit one request (a row always
// does: 32767 pixels of 4 bytes are less than the core protocol's 256 KiB).
PictureId X11Backend::AddPicture(PictureView picture) {
  if (window_ == 0) throw PlatformError("The main window does not exist");
  if (picture.Empty() || picture.Width() > 0x7FFF || picture.Height() > 0x7FFF)
    throw PlatformError("Picture size " + std::to_string(picture.Width()) + " x " +
                        std::to_string(picture.Height()) + " is out of range");
  HeldPicture held{picture};
  SendPicture(held, false);
  const PictureId id = next_picture_++;
  pictures_[id] = std::move(held);
  return id;
}

// Makes and fills the picture's pixmap. Without `wait` a failure comes later as an X error event
// (OnXError); with it, the server's answer is awaited, and false means it refused the picture.
bool X11Backend::SendPicture(HeldPicture& held, bool wait) {
  const PictureView picture = held.pixels;
  std::vector<std::uint8_t> converted;
  std::span<const std::uint8_t> image = picture.Bytes();
  if (!format_.IsBgrx()) {
    converted = ConvertPicture(format_, picture);
    image = converted;
  }
  const std::size_t row_bytes = format_.RowBytes(picture.Width());
  const auto depth = static_cast<std::uint8_t>(format_.depth);
  const auto width = static_cast<std::uint16_t>(picture.Width());
  held.pixmap = xcb_generate_id(connection_);
  std::vector<xcb_void_cookie_t> sent;
  sent.push_back((wait ? xcb_create_pixmap_checked : xcb_create_pixmap)(
      connection_, depth, held.pixmap, window_, width,
      static_cast<std::uint16_t>(picture.Height())));
  const int rows = static_cast<int>(
      std::max<std::size_t>(1, (max_request_bytes_ - kPutImageHeader) / row_bytes));
  for (int y = 0; y < picture.Height(); y += rows) {
    const int h = std::min(rows, picture.Height() - y);
    // XCB has copied or written the bytes when this returns.
    sent.push_back((wait ? xcb_put_image_checked : xcb_put_image)(
        connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, held.pixmap, gc_, width,
        static_cast<std::uint16_t>(h), 0, static_cast<std::int16_t>(y), 0, depth,
        static_cast<std::uint32_t>(row_bytes * static_cast<std::size_t>(h)),
        image.data() + row_bytes * static_cast<std::size_t>(y)));
  }
  held.first_request = sent.front().sequence;
  held.last_request = sent.back().sequence;
  if (!wait) return true;
  // Every checked request is checked, so that no answer stays queued.
  bool refused = false, made = true;
  for (const xcb_void_cookie_t cookie : sent)
    if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
      if (!refused) {
        TellXError(*error,
                   "the X server refused a picture; it is drawn from the program's copy "
                   "until the server takes it");
        made = cookie.sequence != sent.front().sequence;
      }
      refused = true;
      std::free(error);
    }
  if (refused && made) {  // made but not filled
    xcb_free_pixmap(connection_, held.pixmap);
    failed_pixmaps_.push_back(held.pixmap);
  }
  if (refused) held.pixmap = 0;
  return !refused;
}

// Part of a picture straight from the client's pixels into the window, in bands that each fit
// one request.
void X11Backend::PutPixels(PictureView picture, const TRect& source, TPoint at) {
  const std::size_t row_bytes = format_.RowBytes(source.Width());
  const int rows = static_cast<int>(
      std::max<std::size_t>(1, (max_request_bytes_ - kPutImageHeader) / row_bytes));
  for (int y = source.top; y < source.bottom; y += rows) {
    const int h = std::min(rows, source.bottom - y);
    const std::vector<std::uint8_t> band =
        ConvertPicture(format_, picture, {source.left, y, source.right, y + h});
    xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_,
                  static_cast<std::uint16_t>(source.Width()), static_cast<std::uint16_t>(h),
                  static_cast<std::int16_t>(at.x), static_cast<std::int16_t>(at.y + y - source.top),
                  0, static_cast<std::uint8_t>(format_.depth),
                  static_cast<std::uint32_t>(band.size()), band.data());
  }
}

void X11Backend::RemovePicture(PictureId picture) {
  const auto found = pictures_.find(picture);
  if (found == pictures_.end()) return;
  if (found->second.pixmap != 0) xcb_free_pixmap(connection_, found->second.pixmap);
  pictures_.erase(found);
}

void X11Backend::Check(xcb_void_cookie_t cookie, const char* what) {
  if (const Error error{xcb_request_check(connection_, cookie)})
    throw PlatformError("the X server of display \"" + DisplayName() + "\" refused the " + what +
                        ": " + XErrorText(*error));
  CheckConnection();
}

// An error answering one of our requests. One about a picture (naming its pixmap, or answering
// the requests that made it) means the server refused or lost it: the window is painted again,
// which sends the picture anew. Anything else ends the program (see backend.h): the server
// refused what the window needs, and a window that goes on without it shows what nobody meant.
void X11Backend::OnXError(const xcb_generic_error_t& error) {
  // Requests naming the window another program destroyed fail; that is told by itself.
  if (window_destroyed_) return;
  const bool names_drawable = error.error_code == XCB_DRAWABLE || error.error_code == XCB_PIXMAP;
  if (names_drawable && std::find(failed_pixmaps_.begin(), failed_pixmaps_.end(),
                                  error.resource_id) != failed_pixmaps_.end())
    return;
  const auto is_ours = [&](const HeldPicture& held, bool by_sequence) {
    if (held.pixmap == 0) return false;
    if (by_sequence)  // wraps as the sequence numbers do
      return error.full_sequence - held.first_request <= held.last_request - held.first_request;
    return names_drawable && error.resource_id == held.pixmap;
  };
  for (const bool by_sequence : {true, false})
    for (auto& [id, held] : pictures_)
      if (is_ours(held, by_sequence)) {
        TellXError(error, by_sequence ? "the X server refused a picture; it is sent again"
                                      : "the X server lost a picture; it is sent again");
        xcb_free_pixmap(connection_, held.pixmap);
        failed_pixmaps_.push_back(held.pixmap);
        held.pixmap = 0;
        InvalidateRect({0, 0, layout_.client_width, layout_.client_height});
        return;
      }
  throw PlatformError("the X server of display \"" + DisplayName() +
                      "\" refused a request: " + XErrorText(error));
}

// Each kind of error once: one that comes back at every redraw would fill the log.
void X11Backend::TellXError(const xcb_generic_error_t& error, const char* what) {
  if (!told_.emplace(error.error_code, error.major_code, error.minor_code).second) return;
  std::fprintf(stderr, "zegar: X error %u on request %u.%u: %s\n", error.error_code,
               error.major_code, error.minor_code, what);
}

void X11Backend::HandleEvent(const xcb_generic_event_t& event) {
  switch (event.response_type & 0x7F) {
    case 0:  // an error answering one of our requests
      OnXError(reinterpret_cast<const xcb_generic_error_t&>(event));
      break;
    case XCB_EXPOSE: {
      const auto& e = reinterpret_cast<const xcb_expose_event_t&>(event);
      if (e.window == window_) InvalidateRect({e.x, e.y, e.x + e.width, e.y + e.height});
      break;
    }
    case XCB_MAP_NOTIFY:
      if (reinterpret_cast<const xcb_map_notify_event_t&>(event).window == window_) mapped_ = true;
      break;
    case XCB_UNMAP_NOTIFY:
      if (reinterpret_cast<const xcb_unmap_notify_event_t&>(event).window == window_)
        mapped_ = false;
      break;
    case XCB_DESTROY_NOTIFY:
      // Only another client destroys it: we do so only after the loop.
      if (reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window == window_) {
        window_ = 0;
        mapped_ = false;
        window_destroyed_ = true;
      }
      break;
    case XCB_CLIENT_MESSAGE: {
      const auto& e = reinterpret_cast<const xcb_client_message_event_t&>(event);
      if (e.window == window_ && e.type == wm_protocols_ && e.format == 32 &&
          e.data.data32[0] == wm_delete_window_)
        delivery_->Deliver([this] { client_->CloseRequested(); });
      break;
    }
    default:
      break;
  }
}

void X11Backend::CheckConnection() const {
  if (xcb_connection_has_error(connection_))
    throw PlatformError("connection to the X server \"" + DisplayName() + "\" lost");
}

// Every event XCB has, then the paints; a queued event (read while flushing, where poll would
// not see it) sends the loop round again at once.
std::optional<short> X11Backend::BeforeWait() {
  while (const Event event{xcb_poll_for_event(connection_)}) {
    HandleEvent(*event);
    if (loop_.Quitting()) return std::nullopt;
  }
  CheckConnection();
  if (window_destroyed_) throw PlatformError("the window was destroyed by another program");
  PaintPending();
  if (xcb_flush(connection_) <= 0) CheckConnection();
  if (const Event queued{xcb_poll_for_queued_event(connection_)}) {
    HandleEvent(*queued);
    return std::nullopt;
  }
  // A hang-up on the X connection shows as an error on the next read.
  return POLLIN;
}

void X11Backend::Run() {
  if (connection_ == nullptr) throw PlatformError("The window system is not initialized");
  loop_.Run(*this, *delivery_);
  xcb_flush(connection_);
}

bool X11Backend::ReportError(const std::string& message) {
  std::fprintf(stderr, "zegar: %s\n", message.c_str());
  return true;
}

}  // namespace

std::unique_ptr<Backend> CreateX11Backend() {
  return std::make_unique<X11Backend>();
}
