// A small X client for the end-to-end tests and the benchmark: it finds the clock's window,
// reads what the window manager and the X server know about it, reads the time off its
// pixels, and asks the window manager to close, minimise or restore it.
//
//   x11_probe find PID [SECONDS]          waits for a viewable managed window of PID; prints it
//   x11_probe geometry WINDOW             client size, client origin, frame corner, screen size
//   x11_probe hints WINDOW                min and max size of WM_NORMAL_HINTS
//   x11_probe title WINDOW                WM_NAME and _NET_WM_NAME
//   x11_probe icon WINDOW                 the sizes in _NET_WM_ICON
//   x11_probe time WINDOW FRM [HH:MM:SS]  waits until the pixels are exactly the face of some
//                                         time (other than HH:MM:SS if given); prints it
//   x11_probe face WINDOW FRM HH:MM:SS K  waits until the pixels are exactly the face of
//                                         HH:MM:SS + k seconds, 0 <= k <= K; prints k
//   Both wait up to 30 s: they return as soon as the window shows what they look for. A window
//   larger than the face is read at the scale (in eighths) its size gives: at a whole scale
//   each face pixel repeated exactly, at another the whole face resampled at once within 1
//   per channel (a window of no such size fails).
//   x11_probe size WINDOW W H [SECONDS]   waits until the client is W x H
//   x11_probe owner SELECTION [SECONDS]   waits until the selection has an owner
//   x11_probe close|minimize|restore WINDOW   asks the window manager, as a pager would
//   x11_probe state WINDOW STATE [SECONDS]    waits for WM_STATE normal or iconic
//   x11_probe launch COMMAND...           runs COMMAND; prints its pid and the milliseconds
//                                         from exec to its first top-level window mapped
#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/geometry.h"
#include "platform/scale/screen_scale.h"
#include "platform/x11/pixel_format.h"
#include "tests/e2e/face.h"
#include "tests/support/resample_picture.h"

namespace {

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "x11_probe: %s\n", message.c_str());
  std::exit(1);
}

double Seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void Nap() {
  usleep(20'000);
}

template <class T>
struct Reply {
  T* p = nullptr;
  explicit Reply(T* r) : p(r) {}
  Reply(const Reply&) = delete;
  ~Reply() { std::free(p); }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

class X {
 public:
  X() {
    c_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c_)) Fail("cannot open the display");
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
  }
  ~X() { xcb_disconnect(c_); }
  xcb_connection_t* c() const { return c_; }
  xcb_window_t root() const { return screen_->root; }
  const xcb_screen_t& screen() const { return *screen_; }

  xcb_atom_t Atom(const char* name) {
    Reply r(xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    if (!r) Fail(std::string("cannot intern ") + name);
    return r->atom;
  }

  // The property's raw bytes and its type; empty when it does not exist.
  std::vector<std::uint8_t> Property(xcb_window_t w, const char* name, xcb_atom_t* type = nullptr) {
    Reply r(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, w, Atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 24),
        nullptr));
    if (!r) return {};
    if (type != nullptr) *type = r->type;
    const auto* bytes = static_cast<const std::uint8_t*>(xcb_get_property_value(r.p));
    return {bytes, bytes + xcb_get_property_value_length(r.p)};
  }
  std::vector<std::uint32_t> Cardinals(xcb_window_t w, const char* name) {
    const auto bytes = Property(w, name);
    std::vector<std::uint32_t> out(bytes.size() / 4);
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
  }

  bool Viewable(xcb_window_t w) {
    Reply a(xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr));
    return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
  }

  // Sends a client message to the root, the way pagers and taskbars talk to the manager.
  void ToRoot(xcb_window_t w, const char* type, std::array<std::uint32_t, 5> data) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = w;
    e.type = Atom(type);
    for (std::size_t i = 0; i < data.size(); ++i) e.data.data32[i] = data[i];
    xcb_send_event(c_, 0, root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&e));
    Sync();
  }

  // A round trip: the server has handled every request sent before it returns.
  void Sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

 private:
  xcb_connection_t* c_ = nullptr;
  const xcb_screen_t* screen_ = nullptr;
};

xcb_window_t ParseWindow(const char* text) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(text, &end, 0);
  if (end == text || *end != '\0' || v == 0 || v > 0xFFFFFFFFul)
    Fail(std::string("not a window id: ") + text);
  return static_cast<xcb_window_t>(v);
}

double ParseSeconds(const char* text) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || v < 0) Fail(std::string("not a number of seconds: ") + text);
  return v;
}

int Find(X& x, long pid, double timeout) {
  const double deadline = Seconds() + timeout;
  do {
    for (std::uint32_t w : x.Cardinals(x.root(), "_NET_CLIENT_LIST")) {
      const auto owner = x.Cardinals(w, "_NET_WM_PID");
      if (!owner.empty() && owner[0] == static_cast<std::uint32_t>(pid) && x.Viewable(w)) {
        std::printf("%u\n", w);
        return 0;
      }
    }
    Nap();
  } while (Seconds() < deadline);
  Fail("no viewable window of process " + std::to_string(pid));
}

int Geometry(X& x, xcb_window_t w) {
  Reply g(xcb_get_geometry_reply(x.c(), xcb_get_geometry(x.c(), w), nullptr));
  if (!g) Fail("no such window");
  Reply t(xcb_translate_coordinates_reply(
      x.c(), xcb_translate_coordinates(x.c(), w, x.root(), 0, 0), nullptr));
  // The frame is the ancestor whose parent is the root.
  xcb_window_t frame = w;
  while (true) {
    Reply q(xcb_query_tree_reply(x.c(), xcb_query_tree(x.c(), frame), nullptr));
    if (!q) Fail("cannot walk up from the window");
    if (q->parent == x.root() || q->parent == XCB_NONE) break;
    frame = q->parent;
  }
  Reply f(xcb_get_geometry_reply(x.c(), xcb_get_geometry(x.c(), frame), nullptr));
  if (!t || !f) Fail("cannot read the frame");
  std::printf("client %d %d\norigin %d %d\nframe %d %d\nscreen %d %d\n", g->width, g->height,
              t->dst_x, t->dst_y, f->x, f->y, x.screen().width_in_pixels,
              x.screen().height_in_pixels);
  return 0;
}

int Hints(X& x, xcb_window_t w) {
  // WM_SIZE_HINTS: flags, x, y, width, height, min w/h, max w/h, ...
  const auto h = x.Cardinals(w, "WM_NORMAL_HINTS");
  if (h.size() < 9) Fail("no WM_NORMAL_HINTS");
  constexpr std::uint32_t kMin = 1u << 4, kMax = 1u << 5;
  std::printf("min %s\nmax %s\n",
              (h[0] & kMin) ? (std::to_string(h[5]) + " " + std::to_string(h[6])).c_str() : "none",
              (h[0] & kMax) ? (std::to_string(h[7]) + " " + std::to_string(h[8])).c_str() : "none");
  return 0;
}

int Title(X& x, xcb_window_t w) {
  const auto name = x.Property(w, "WM_NAME");
  const auto net_name = x.Property(w, "_NET_WM_NAME");
  std::printf("WM_NAME=%s\n_NET_WM_NAME=%s\n", std::string(name.begin(), name.end()).c_str(),
              std::string(net_name.begin(), net_name.end()).c_str());
  return 0;
}

int Icon(X& x, xcb_window_t w) {
  const auto icon = x.Cardinals(w, "_NET_WM_ICON");
  std::size_t i = 0;
  while (i + 2 <= icon.size()) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(icon[i]) * icon[i + 1];
    if (pixels > icon.size() - i - 2) Fail("_NET_WM_ICON is truncated");
    // Printed as it goes: building the line with operator+ trips a false -Wrestrict of GCC 12.
    std::printf("%s%ux%u", i == 0 ? "" : " ", icon[i], icon[i + 1]);
    i += 2 + static_cast<std::size_t>(pixels);
  }
  std::printf("\n");
  if (i != icon.size()) Fail("_NET_WM_ICON has trailing data");
  return 0;
}

// How the server keeps the window's pixels: its visual's masks and depth, and the image format.
PixelFormat WindowFormat(X& x, xcb_window_t w) {
  Reply a(xcb_get_window_attributes_reply(x.c(), xcb_get_window_attributes(x.c(), w), nullptr));
  if (!a) Fail("no such window");
  PixelFormat format;
  for (auto d = xcb_screen_allowed_depths_iterator(&x.screen()); d.rem > 0; xcb_depth_next(&d))
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v))
      if (v.data->visual_id == a->visual)
        format = {v.data->red_mask, v.data->green_mask, v.data->blue_mask, d.data->depth, 0, 0};
  if (format.depth == 0) Fail("the window's visual is not on the screen");
  for (auto f = xcb_setup_pixmap_formats_iterator(xcb_get_setup(x.c())); f.rem > 0;
       xcb_format_next(&f))
    if (f.data->depth == format.depth) {
      format.bits_per_pixel = f.data->bits_per_pixel;
      format.scanline_pad = f.data->scanline_pad;
    }
  if (format.bits_per_pixel != 16 && format.bits_per_pixel != 32)
    Fail("the window's depth has " + std::to_string(format.bits_per_pixel) + " bits per pixel");
  return format;
}

std::uint32_t DepthBits(const PixelFormat& format) {
  return format.depth >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << format.depth) - 1;
}

// Pictures are compared as the server keeps them: each pixel's value in the window's format,
// stored little-endian in the four bytes of a Bitmap32 pixel.
void PutValue(Bitmap32& b, int x, int y, std::uint32_t v) {
  std::uint8_t* p = b.MutableRow(y).data() + static_cast<std::size_t>(x) * 4;
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t Value(const Bitmap32& b, int x, int y) {
  const std::uint8_t* p = b.Row(y).data() + static_cast<std::size_t>(x) * 4;
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}
Bitmap32 InFormat(const Bitmap32& rgb, const PixelFormat& format) {
  Bitmap32 out(rgb.Width(), rgb.Height());
  for (int y = 0; y < rgb.Height(); ++y)
    for (int x = 0; x < rgb.Width(); ++x)
      PutValue(out, x, y, PixelValue(format, rgb.GetRgb(x, y)) & DepthBits(format));
  return out;
}

// The client's size now; nothing when the window is gone.
std::optional<std::pair<int, int>> ClientSize(X& x, xcb_window_t w) {
  Reply g(xcb_get_geometry_reply(x.c(), xcb_get_geometry(x.c(), w), nullptr));
  if (!g) return std::nullopt;
  return std::pair{int{g->width}, int{g->height}};
}

// A width x height capture; nothing when the window is not that size (it is being resized).
std::optional<Bitmap32> Capture(X& x, xcb_window_t w, const PixelFormat& format, int width,
                                int height) {
  Reply r(xcb_get_image_reply(
      x.c(),
      xcb_get_image(x.c(), XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, static_cast<std::uint16_t>(width),
                    static_cast<std::uint16_t>(height), ~0u),
      nullptr));
  if (!r) return std::nullopt;
  const std::size_t row_bytes = format.RowBytes(width);
  if (r->depth != format.depth || static_cast<std::size_t>(xcb_get_image_data_length(r.p)) !=
                                      row_bytes * static_cast<std::size_t>(height))
    Fail("the window is not an image of its visual's depth");
  const std::uint8_t* data = xcb_get_image_data(r.p);
  const int bytes = format.bits_per_pixel / 8;
  Bitmap32 shot(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p =
          data + row_bytes * static_cast<std::size_t>(y) + static_cast<std::size_t>(x * bytes);
      std::uint32_t v = 0;
      for (int i = 0; i < bytes; ++i) v |= std::uint32_t{p[i]} << (8 * i);
      PutValue(shot, x, y, v & DepthBits(format));  // bits outside the depth are padding
    }
  return shot;
}

int ParseTimeOrFail(const char* text) {
  const int t = ParseTime(text);
  if (t < 0) Fail(std::string("not a time HH:MM:SS: ") + text);
  return t;
}

// Whether each byte of the pixel values (each channel at depth 24) differs by `tolerance` at
// most.
bool Near(std::uint32_t a, std::uint32_t b, int tolerance) {
  for (int i = 0; i < 32; i += 8)
    if (std::abs(static_cast<int>((a >> i) & 0xFF) - static_cast<int>((b >> i) & 0xFF)) > tolerance)
      return false;
  return true;
}
bool NearIn(const Bitmap32& shot, const Bitmap32& face, const Rect& r, int tolerance) {
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      if (!Near(Value(shot, x, y), Value(face, x, y), tolerance)) return false;
  return true;
}

std::string Describe(const Bitmap32& shot, const Bitmap32& face, int tolerance) {
  int first_x = -1, first_y = -1;
  long count = 0;
  for (int y = 0; y < shot.Height(); ++y)
    for (int x = 0; x < shot.Width(); ++x)
      if (!Near(Value(shot, x, y), Value(face, x, y), tolerance) && count++ == 0) {
        first_x = x;
        first_y = y;
      }
  return std::to_string(count) + " pixels differ, the first at (" + std::to_string(first_x) + ", " +
         std::to_string(first_y) + ")";
}

// The scale, in eighths from 1 to 4, at which the face takes width x height device pixels.
std::optional<ScreenScale> ScaleOfSize(int width, int height) {
  for (int n = 120; n <= 480; n += 15) {
    const ScreenScale s = ScreenScale::In120ths(n);
    if (s.Round(kFaceWidth) == width && s.Round(kFaceHeight) == height) return s;
  }
  return std::nullopt;
}

// The 1x face as the window shows it at `scale`: each pixel repeated at a whole scale (done
// here, not by the clock's code), else resampled whole by the clock's own resampler.
Bitmap32 AtScale(const Bitmap32& face, ScreenScale scale) {
  const int width = static_cast<int>(scale.Round(face.Width()));
  const int height = static_cast<int>(scale.Round(face.Height()));
  Bitmap32 out(width, height);
  if (scale.Whole()) {
    const int n = scale.Numerator();
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) out.SetPixel(x, y, face.GetRgb(x / n, y / n));
  } else {
    out.Blit(ResamplePicture(face.View(), {0, 0}, scale, std::size_t{1} << 26).pixels, 0, 0);
  }
  return out;
}

// The face the window shows, read off its pixels, as seconds of the day. A capture taken while
// the cells of one tick are half painted is no whole face and is taken again.
class FaceReader {
 public:
  FaceReader(X& x, xcb_window_t w, const char* frm) : x_(x), w_(w), format_(WindowFormat(x, w)) {
    try {
      parts_ = ReadFaceParts(frm);
    } catch (const std::exception& e) {
      Fail(e.what());
    }
    cells_ = parts_;
    for (Bitmap32& digit : cells_.digits) digit = InFormat(digit, format_);
  }

  // Reads the scale from the window's size, and makes what the cells are read against there.
  void SizeTo(int width, int height) {
    if (width == width_ && height == height_) return;
    const auto scale = ScaleOfSize(width, height);
    if (!scale)
      Fail("the window is " + std::to_string(width) + " x " + std::to_string(height) +
           ", the face's size at no scale of eighths from 1 to 4");
    scale_ = *scale;
    width_ = width;
    height_ = height;
    tolerance_ = scale_.Whole() ? 0 : 1;
    faces_.clear();
    uniform_.clear();
    // Each digit in every cell: a cell's middle, beyond the filter's reach of its edges, shows
    // its digit alone.
    if (scale_ != ScreenScale())
      for (const Bitmap32& digit : parts_.digits) {
        Bitmap32 face(kFaceWidth, kFaceHeight);
        for (int x : kDigitX) face.Blit(digit, x, 0);
        for (int x : kColonX) face.Blit(parts_.colon, x, 0);
        uniform_.push_back(InFormat(AtScale(face, scale_), format_));
      }
  }

  // Waits until `wanted` holds for the face shown; returns it, or fails naming what was shown.
  template <class Wanted>
  int Await(Wanted wanted, const std::string& what) {
    std::string last = "no capture";
    const double deadline = Seconds() + kLimit;
    do {
      const auto size = ClientSize(x_, w_);
      if (!size) Fail("the window is gone");
      SizeTo(size->first, size->second);
      if (auto shot = Capture(x_, w_, format_, width_, height_)) {
        const std::string cells = Cells(*shot);
        const int t = ParseTime(cells.c_str());
        if (t >= 0 && NearIn(*shot, Face(t), {0, 0, width_, height_}, tolerance_)) {
          if (wanted(t)) return t;
          last = "shows " + cells;
        } else {
          last = "shows " + cells + ", not a whole face" +
                 (t >= 0 ? ": " + Describe(*shot, Face(t), tolerance_) : "");
        }
      }
      Nap();
    } while (Seconds() < deadline);
    Fail("the window does not show " + what + " within " + std::to_string(kLimit) + " s (" + last +
         ")");
  }

 private:
  static constexpr int kLimit = 30;

  const Bitmap32& Face(int t) {
    auto it = faces_.find(t);
    if (it == faces_.end())
      it = faces_.emplace(t, InFormat(AtScale(ComposeFace(parts_, t), scale_), format_)).first;
    return it->second;
  }

  std::string Cells(const Bitmap32& shot) const {
    if (scale_ == ScreenScale()) return ReadCells(cells_, shot);
    const int margin = FilterReach(scale_) + 1;
    std::string text;
    for (std::size_t i = 0; i < kDigitX.size(); ++i) {
      if (i == 2 || i == 4) text += ':';
      const Rect middle = DeviceRect(
          {kDigitX[i] + margin, 0, kDigitX[i] + 100 - margin, kFaceHeight - margin}, scale_);
      char shown = '?';
      for (std::size_t d = 0; d < uniform_.size() && shown == '?'; ++d)
        if (NearIn(shot, uniform_[d], middle, tolerance_)) shown = static_cast<char>('0' + d);
      text += shown;
    }
    return text;
  }

  X& x_;
  xcb_window_t w_;
  PixelFormat format_;
  FaceParts parts_, cells_;  // as drawn, and with the digits in the window's format
  ScreenScale scale_;
  int width_ = 0, height_ = 0, tolerance_ = 0;
  std::map<int, Bitmap32> faces_;
  std::vector<Bitmap32> uniform_;  // at a scale other than 1: digit d in every cell
};

int Size(X& x, xcb_window_t w, int width, int height, double timeout) {
  const double deadline = Seconds() + timeout;
  std::optional<std::pair<int, int>> size;
  do {
    size = ClientSize(x, w);
    if (size && size->first == width && size->second == height) return 0;
    Nap();
  } while (Seconds() < deadline);
  Fail("the client is not " + std::to_string(width) + " x " + std::to_string(height) +
       (size ? " but " + std::to_string(size->first) + " x " + std::to_string(size->second) : ""));
}

std::string TimeText(int t) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t / 3600, t / 60 % 60, t % 60);
  return text;
}

int Time(X& x, xcb_window_t w, const char* frm, const char* other_text) {
  const int other = other_text != nullptr ? ParseTimeOrFail(other_text) : -1;
  const int t = FaceReader(x, w, frm).Await(
      [&](int shown) { return shown != other; },
      other_text != nullptr ? "a face other than " + std::string(other_text) : "a face");
  std::printf("%s\n", TimeText(t).c_str());
  return 0;
}

int Face(X& x, xcb_window_t w, const char* frm, const char* start_text, const char* k_text) {
  const int start = ParseTimeOrFail(start_text);
  const int max_k = std::atoi(k_text);
  if (max_k < 0) Fail("K must be 0 or more");
  const int t = FaceReader(x, w, frm).Await(
      [&](int shown) { return (shown - start + 86400) % 86400 <= max_k; },
      "the face of " + std::string(start_text) + " + 0.." + k_text + " s");
  std::printf("%d\n", (t - start + 86400) % 86400);
  return 0;
}

// The window's pixels in short, for a window whose face cannot be read (another program's):
// how many colours it shows and a hash of its pixels.
int Shot(X& x, xcb_window_t w) {
  const auto size = ClientSize(x, w);
  if (!size) Fail("the window is gone");
  const auto shot = Capture(x, w, WindowFormat(x, w), size->first, size->second);
  if (!shot) Fail("the window cannot be read");
  std::set<std::uint32_t> colours;
  std::uint64_t hash = 1469598103934665603u;
  for (int y = 0; y < shot->Height(); ++y) {
    const auto row = shot->Row(y);
    for (const std::uint8_t b : row) hash = (hash ^ b) * 1099511628211u;
    // Up to three: enough to tell a blank window from a drawn one.
    for (std::size_t i = 0; i + 3 < row.size() && colours.size() < 3; i += 4)
      colours.insert(static_cast<std::uint32_t>(row[i] | row[i + 1] << 8 | row[i + 2] << 16));
  }
  std::printf("colours %zu\nhash %016llx\n", colours.size(), static_cast<unsigned long long>(hash));
  return 0;
}

int State(X& x, xcb_window_t w, const std::string& wanted, double timeout) {
  const std::uint32_t code = wanted == "normal" ? 1 : wanted == "iconic" ? 3 : 0;
  if (code == 0) Fail("state must be normal or iconic");
  const double deadline = Seconds() + timeout;
  do {
    const auto state = x.Cardinals(w, "WM_STATE");
    if (!state.empty() && state[0] == code && (code == 3) != x.Viewable(w)) return 0;
    Nap();
  } while (Seconds() < deadline);
  Fail("the window did not become " + wanted);
}

// Times from exec to the map of the first top-level window created after it; with a
// reparenting manager that window is the client's, mapped inside its frame.
int Launch(X& x, char** command) {
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(x.c(), x.root(), XCB_CW_EVENT_MASK, &mask);
  x.Sync();  // the server listens for us before the command starts
  const double start = Seconds();
  const pid_t pid = fork();
  if (pid < 0) Fail("fork failed");
  if (pid == 0) {
    // Not our stdout: a caller reading it to the end would wait for the command to end too.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    execvp(command[0], command);
    std::perror("exec");
    _exit(127);
  }
  std::vector<xcb_window_t> created;
  while (xcb_generic_event_t* event = xcb_wait_for_event(x.c())) {
    const int type = event->response_type & 0x7F;
    if (type == XCB_CREATE_NOTIFY) {
      const auto* e = reinterpret_cast<xcb_create_notify_event_t*>(event);
      if (e->parent == x.root()) {
        created.push_back(e->window);
        const std::uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(x.c(), e->window, XCB_CW_EVENT_MASK, &structure);
        xcb_flush(x.c());
        // It may have been mapped before we listened.
        Reply a(xcb_get_window_attributes_reply(x.c(), xcb_get_window_attributes(x.c(), e->window),
                                                nullptr));
        if (a && a->map_state != XCB_MAP_STATE_UNMAPPED) {
          std::printf("pid %d\nwindow %u\nmapped_ms %.1f\n", pid, e->window,
                      (Seconds() - start) * 1000);
          return 0;
        }
      }
    } else if (type == XCB_MAP_NOTIFY) {
      const auto* e = reinterpret_cast<xcb_map_notify_event_t*>(event);
      for (xcb_window_t w : created)
        if (w == e->window) {
          std::printf("pid %d\nwindow %u\nmapped_ms %.1f\n", pid, w, (Seconds() - start) * 1000);
          std::free(event);
          return 0;
        }
    }
    std::free(event);
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) Fail("the command ended before it mapped a window");
  }
  Fail("the X connection closed");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc < 3) Fail("usage: x11_probe COMMAND ARGUMENTS (see the source)");
    const std::string command = argv[1];
    X x;
    if (command == "launch") return Launch(x, argv + 2);
    if (command == "owner") {
      const xcb_atom_t selection = x.Atom(argv[2]);
      const double deadline = Seconds() + (argc > 3 ? ParseSeconds(argv[3]) : 30);
      do {
        Reply r(xcb_get_selection_owner_reply(x.c(), xcb_get_selection_owner(x.c(), selection),
                                              nullptr));
        if (r && r->owner != XCB_WINDOW_NONE) return 0;
        Nap();
      } while (Seconds() < deadline);
      Fail(std::string("nobody owns ") + argv[2]);
    }
    if (command == "find")
      return Find(x, std::atol(argv[2]), argc > 3 ? ParseSeconds(argv[3]) : 30);
    const xcb_window_t w = ParseWindow(argv[2]);
    if (command == "geometry") return Geometry(x, w);
    if (command == "hints") return Hints(x, w);
    if (command == "title") return Title(x, w);
    if (command == "icon") return Icon(x, w);
    if (command == "shot") return Shot(x, w);
    if (command == "time" && (argc == 4 || argc == 5))
      return Time(x, w, argv[3], argc == 5 ? argv[4] : nullptr);
    if (command == "face" && argc == 6) return Face(x, w, argv[3], argv[4], argv[5]);
    if (command == "close") {
      // Source 2: a pager, acting for the user.
      x.ToRoot(w, "_NET_CLOSE_WINDOW", {XCB_CURRENT_TIME, 2, 0, 0, 0});
      return 0;
    }
    if (command == "minimize") {
      x.ToRoot(w, "WM_CHANGE_STATE", {3, 0, 0, 0, 0});  // IconicState
      return 0;
    }
    if (command == "restore") {
      x.ToRoot(w, "_NET_ACTIVE_WINDOW", {2, XCB_CURRENT_TIME, 0, 0, 0});
      return 0;
    }
    if (command == "size" && argc >= 5)
      return Size(x, w, std::atoi(argv[3]), std::atoi(argv[4]),
                  argc > 5 ? ParseSeconds(argv[5]) : 30);
    if (command == "state" && argc >= 4)
      return State(x, w, argv[3], argc > 4 ? ParseSeconds(argv[4]) : 30);
    Fail("unknown command or wrong arguments: " + command);
  } catch (const std::exception& e) {
    Fail(e.what());
  }
}
