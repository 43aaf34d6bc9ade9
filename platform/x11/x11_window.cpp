// The window: it is made with checked requests and given its names, protocols, size and frame
// hints; its icon is sent once the face is shown.
#include "platform/x11/x11_internal.h"

#include <unistd.h>
#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/errors.h"

namespace x11 {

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

// The fixed part of a ChangeProperty request, in bytes.
constexpr std::size_t kChangePropertyHeader = 24;

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

// Every size goes: window managers draw the small ones, and switchers the 128 and 256 px ones.
// They go once the face is shown, the smallest first, each image whole in one piece, as many
// together as pass before the next tick at the link's measured rate (see NextIconStep): so the
// window manager has an icon from the first piece on, the property never holds part of an
// image, and no tick waits behind one. A local server takes them all at once.
void X11Backend::SetApplicationIcon(std::span<const Bitmap32> images) {
  icon_.clear();
  icon_started_ = false;
  for (const Bitmap32& image : images)
    if (!image.Empty()) icon_.push_back(image);
  std::stable_sort(icon_.begin(), icon_.end(), [](const Bitmap32& a, const Bitmap32& b) {
    return a.Width() * a.Height() < b.Width() * b.Height();
  });
}

void X11Backend::CreateMainWindow(const WindowLayout& layout, WindowClient& client) {
  if (connection_ == nullptr) throw PlatformError("The window system is not initialized");
  if (window_ != 0) throw PlatformError("The main window exists already");
  layout_ = layout;
  client_ = &client;
  // The layer learns the scale before the window is made, so that the window is made, and
  // centred, at its size in device pixels.
  // The root tells of new resources and, by a MANAGER message, of a new settings manager. Its
  // events are asked for before the first reading, so that no change after it goes unseen.
  const std::uint32_t root_events =
      XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection_, screen_->root, XCB_CW_EVENT_MASK, &root_events);
  desktop_scale_ = scale_ = ReadScale();
  client.ScaleChanged(scale_);
  const Rect device = DesktopClient();
  room_width_ = device.Width();
  room_height_ = device.Height();

  // The limit comes in 4-byte units; with BIG-REQUESTS it is far above the 256 KiB of the core
  // protocol. Its answer came with the scale's, so this does not wait.
  max_request_bytes_ = static_cast<std::size_t>(xcb_get_maximum_request_length(connection_)) * 4;

  // These requests are checked, each needing the one before, but only once the map has gone
  // out (ShowMainWindow), so that no round trip holds the window back; the first refusal names
  // the cause. A window the server refused would leave a clock running that nobody sees.
  if (visual_ != screen_->root_visual) {
    colormap_ = xcb_generate_id(connection_);
    unchecked_.emplace_back(xcb_create_colormap_checked(connection_, XCB_COLORMAP_ALLOC_NONE,
                                                        colormap_, screen_->root, visual_),
                            "colormap");
  }
  const std::uint32_t background = PixelOf(layout.color);
  // Value order follows the mask bits: back pixel, border pixel, event mask, colormap.
  const std::uint32_t values[] = {background, background,
                                  XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                                  colormap_ != 0 ? colormap_ : screen_->default_colormap};
  window_ = xcb_generate_id(connection_);
  unchecked_.emplace_back(
      xcb_create_window_checked(
          connection_, static_cast<std::uint8_t>(format_.depth), window_, screen_->root, 0, 0,
          static_cast<std::uint16_t>(device.Width()), static_cast<std::uint16_t>(device.Height()),
          0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual_,
          XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP, values),
      "window");
  gc_ = xcb_generate_id(connection_);
  const std::uint32_t no_exposures = 0;
  unchecked_.emplace_back(
      xcb_create_gc_checked(connection_, gc_, window_, XCB_GC_GRAPHICS_EXPOSURES, &no_exposures),
      "window's graphics context");

  const std::string& title = layout.caption;
  xcb_icccm_set_wm_name(connection_, window_,
                        IsAscii(title) ? xcb_atom_t{XCB_ATOM_STRING} : utf8_string_, 8,
                        static_cast<std::uint32_t>(title.size()), title.data());
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, net_wm_name_, utf8_string_, 8,
                      static_cast<std::uint32_t>(title.size()), title.data());
  // Instance and class, each ending in a zero byte.
  static constexpr char kClass[] = "zegar\0Zegar";
  xcb_icccm_set_wm_class(connection_, window_, sizeof kClass, kClass);
  // The ping lets a window manager tell a hung clock from a busy one.
  xcb_atom_t protocols[] = {wm_delete_window_, net_wm_ping_};
  xcb_icccm_set_wm_protocols(connection_, window_, wm_protocols_, 2, protocols);
  xcb_icccm_wm_hints_t hints{};
  xcb_icccm_wm_hints_set_input(&hints, 1);
  xcb_icccm_wm_hints_set_normal(&hints);
  xcb_icccm_set_wm_hints(connection_, window_, &hints);
  const auto pid = static_cast<std::uint32_t>(getpid());
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, net_wm_pid_, XCB_ATOM_CARDINAL,
                      32, 1, &pid);
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0)
    xcb_icccm_set_wm_client_machine(connection_, window_, XCB_ATOM_STRING, 8,
                                    static_cast<std::uint32_t>(std::strlen(host)), host);
  SetSizeHints();
  SetMotifHints();
}

// Sets the size hints, written in one place. A dialog frame has min = max = the client size in
// device pixels; the position is added once the window is placed.
void X11Backend::SetSizeHints() {
  const Rect device = DesktopClient();
  xcb_size_hints_t hints{};
  if (layout_.dialog_frame) {
    xcb_icccm_size_hints_set_min_size(&hints, device.Width(), device.Height());
    xcb_icccm_size_hints_set_max_size(&hints, device.Width(), device.Height());
  }
  xcb_icccm_size_hints_set_base_size(&hints, device.Width(), device.Height());
  if (position_) {
    // The position is the program's own choice (PPosition), not the user's.
    xcb_icccm_size_hints_set_position(&hints, 0, position_->x, position_->y);
    // NorthWest gravity makes the position name the frame's outer top-left corner.
    xcb_icccm_size_hints_set_win_gravity(&hints, XCB_GRAVITY_NORTH_WEST);
  }
  xcb_icccm_set_wm_normal_hints(connection_, window_, &hints);
}

// A dialog frame has a title with a close button and can be moved, but not sized or maximised.
// Minimising stays allowed (with no button for it) so that the taskbar or window list can do it.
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

// Sends the next piece of the icon, once the face is shown and the server has taken all before
// it, so that the icon never holds up the face or a tick. Each piece is timed, which tells the
// next how fast the link is. The server keeps the property, so our copies are dropped.
void X11Backend::SendIconPiece() {
  if (icon_.empty() || !face_shown_ || !mapped_ || !pending_.empty() || marker_) return;
  // Where the link is not known to be fast, a marker alone times the round trip first: it
  // tells how much of a write's time is the link's latency.
  if (!meter_.Fast() && !meter_.RoundTripNs()) {
    BeginTimed();
    EndTimed();
    return;
  }
  std::vector<std::uint64_t> bytes;
  for (const Bitmap32& image : icon_)
    bytes.push_back(kChangePropertyHeader + 8 +
                    4 * static_cast<std::uint64_t>(image.Width()) *
                        static_cast<std::uint64_t>(image.Height()));
  IconTiming timing{
      meter_.BytesPerSecond(), meter_.Timed(), meter_.Steady(), icon_started_, {}, {}};
  if (const std::optional<TickTimers::NextTick> tick = loop_.Timers().Next()) {
    timing.tick_in_ns = tick->in_ns;
    timing.tick_period_ns = tick->period_ns;
  }
  const IconStep step = NextIconStep(bytes, timing);
  if (step.leave_rest) icon_.clear();
  if (step.send == 0) return;
  BeginTimed();
  for (std::size_t i = 0; i < step.send; ++i) {
    const Bitmap32& image = icon_[i];
    // An entry is the width, the height, then the rows of ARGB pixels.
    std::vector<std::uint32_t> entry;
    entry.reserve(2 + static_cast<std::size_t>(image.Width()) *
                          static_cast<std::size_t>(image.Height()));
    entry.push_back(static_cast<std::uint32_t>(image.Width()));
    entry.push_back(static_cast<std::uint32_t>(image.Height()));
    for (int y = 0; y < image.Height(); ++y) {
      const auto row = image.Row(y);
      for (std::size_t x = 0; x < row.size(); x += 4)
        entry.push_back(static_cast<std::uint32_t>(row[x + 3]) << 24 |
                        static_cast<std::uint32_t>(row[x + 2]) << 16 |
                        static_cast<std::uint32_t>(row[x + 1]) << 8 | row[x]);
    }
    ChangePropertyInPieces(net_wm_icon_, XCB_ATOM_CARDINAL, entry,
                           icon_started_ ? XCB_PROP_MODE_APPEND : XCB_PROP_MODE_REPLACE);
    icon_started_ = true;
  }
  icon_.erase(icon_.begin(), icon_.begin() + static_cast<std::ptrdiff_t>(step.send));
  EndTimed();
}

// Cardinals may pass the request limit of a server without BIG-REQUESTS, so a property is
// written in pieces: the first as `first_mode` says, the rest appended.
void X11Backend::ChangePropertyInPieces(xcb_atom_t property, xcb_atom_t type,
                                        const std::vector<std::uint32_t>& values,
                                        std::uint8_t first_mode) {
  const std::size_t per_request = (max_request_bytes_ - kChangePropertyHeader) / 4;
  std::size_t done = 0;
  do {
    const std::size_t count = std::min(per_request, values.size() - done);
    xcb_change_property(connection_, done == 0 ? first_mode : std::uint8_t{XCB_PROP_MODE_APPEND},
                        window_, property, type, 32, static_cast<std::uint32_t>(count),
                        values.data() + done);
    done += count;
  } while (done < values.size());
}

void X11Backend::ShowMainWindow(std::optional<Point> position) {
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
  // Every check is read, so that none stays queued; the first refusal is the cause of the rest.
  std::vector<std::pair<xcb_void_cookie_t, const char*>> checks;
  checks.swap(unchecked_);
  std::optional<std::pair<Error, const char*>> refused;
  for (const auto& [cookie, what] : checks)
    if (Error error{xcb_request_check(connection_, cookie)}; error && !refused)
      refused.emplace(std::move(error), what);
  if (refused)
    throw PlatformError("the X server of display " + Quoted(DisplayName()) + " refused the " +
                        refused->second + ": " + XErrorText(*refused->first));
  CheckConnection();
}

}  // namespace x11
