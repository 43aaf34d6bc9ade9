// The connection to the X server: it is opened with libxcb's text of a refusal caught, asks
// for its atoms, tells its errors in one line, and is closed with all the backend made.
#include "platform/x11/x11_internal.h"

#include <fcntl.h>
#include <unistd.h>
#include <xcb/bigreq.h>
#include <xcb/randr.h>
#include <xcb/xinerama.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/errors.h"
#include "platform/x11/x11_backend.h"

namespace x11 {

namespace {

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
    // This was no refusal, so whatever libxcb wrote goes on to standard error as it came.
    if (!text.empty()) std::fputs(text.c_str(), stderr);
    return connection;
  }
  // The refusal's lines are joined into one, with no control characters left in it.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  std::string words;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] != ' ' || (!words.empty() && text[i - 1] != ' ')) words += text[i];
  while (!words.empty() && words.back() == ' ') words.pop_back();
  refusal = words;
  return connection;
}

}  // namespace

std::string DisplayName() {
  const char* display = std::getenv("DISPLAY");
  return display == nullptr ? std::string() : std::string(display);
}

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

X11Backend::~X11Backend() {
  if (connection_ == nullptr) return;
  DiscardScreenQuestion();
  for (const auto& [id, held] : pictures_)
    if (held.pixmap != 0) xcb_free_pixmap(connection_, held.pixmap);
  if (gc_ != 0) xcb_free_gc(connection_, gc_);
  if (window_ != 0) xcb_destroy_window(connection_, window_);
  if (colormap_ != 0) xcb_free_colormap(connection_, colormap_);
  xcb_flush(connection_);
  xcb_disconnect(connection_);
}

void X11Backend::Initialize(Delivery& delivery) {
  delivery_ = &delivery;
  const std::string display = DisplayName();
  if (display.empty()) throw PlatformError("DISPLAY is not set");
  int screen_number = 0;
  std::string refusal;
  const std::int64_t connecting = NowNs();
  connection_ = Connect(&screen_number, refusal);
  if (!refusal.empty())
    throw PlatformError("the X server of display " + Quoted(display) +
                        " refused the connection: " + refusal);
  if (xcb_connection_has_error(connection_))
    throw PlatformError("cannot open display " + Quoted(display));
  // The server's set-up data came back meanwhile, which gives a first sight of the link. XCB
  // reads it outside the count of xcb_total_read, so its size is taken from its header: 8
  // bytes, then its length in 4-byte units.
  meter_.NoteSetup(8 + 4 * std::uint64_t{xcb_get_setup(connection_)->length}, NowNs() - connecting);

  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
  for (int i = 0; i < screen_number && it.rem > 0; ++i) xcb_screen_next(&it);
  if (it.rem == 0) throw PlatformError("display " + Quoted(display) + " has no such screen");
  screen_ = it.data;
  ChooseVisual(screen_number);

  // Every question that needs no other's answer goes out before any answer is read: over a
  // link with latency each wait for an answer costs a round trip. The extensions' presence is
  // asked here; what the monitors are and how large a request may be follow in the next trip.
  xcb_prefetch_extension_data(connection_, &xcb_big_requests_id);
  xcb_prefetch_extension_data(connection_, &xcb_randr_id);
  xcb_prefetch_extension_data(connection_, &xcb_xinerama_id);
  const DesktopScaleAtomQuestion scale_atoms = AskDesktopScaleAtoms(connection_, screen_number);
  const auto ask = [&](std::string_view name) {
    return xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data());
  };
  // Only the atoms the window uses are interned, since each costs a request and a reply, which
  // a slow link feels.
  const std::pair<const char*, xcb_atom_t*> own_atoms[] = {{"MANAGER", &manager_},
                                                           {"WM_PROTOCOLS", &wm_protocols_},
                                                           {"WM_DELETE_WINDOW", &wm_delete_window_},
                                                           {"_NET_WM_PING", &net_wm_ping_},
                                                           {"_MOTIF_WM_HINTS", &motif_wm_hints_},
                                                           {"UTF8_STRING", &utf8_string_},
                                                           {"_NET_WM_NAME", &net_wm_name_},
                                                           {"_NET_WM_PID", &net_wm_pid_},
                                                           {"_NET_WM_ICON", &net_wm_icon_}};
  std::vector<xcb_intern_atom_cookie_t> atom_cookies;
  for (const auto& [name, atom] : own_atoms) atom_cookies.push_back(ask(name));
  xcb_prefetch_maximum_request_length(connection_);  // its answer is the first one waited for
  AskPrimaryScreen();

  // Every answer is read before a failure is raised, so that none stays queued.
  const char* missing = nullptr;
  for (std::size_t i = 0; i < atom_cookies.size(); ++i) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, atom_cookies[i], nullptr);
    if (reply == nullptr && missing == nullptr) missing = own_atoms[i].first;
    if (reply != nullptr) *own_atoms[i].second = reply->atom;
    std::free(reply);
  }
  scale_atoms_ = ReadDesktopScaleAtoms(connection_, scale_atoms);
  if (missing != nullptr) throw PlatformError(std::string("cannot intern the X atom ") + missing);
}

void X11Backend::CheckConnection() const {
  if (xcb_connection_has_error(connection_))
    throw PlatformError("connection to the X server " + Quoted(DisplayName()) + " lost");
}

}  // namespace x11

std::unique_ptr<Backend> CreateX11Backend(std::optional<std::string> gdk_scale) {
  return std::make_unique<x11::X11Backend>(std::move(gdk_scale));
}

std::unique_ptr<Backend> CreateX11Backend() {
  const char* gdk_scale = std::getenv("GDK_SCALE");
  return CreateX11Backend(gdk_scale == nullptr ? std::nullopt
                                               : std::optional<std::string>(gdk_scale));
}
