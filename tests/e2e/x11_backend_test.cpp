// The X11 backend against a real X server: an Xvfb of its own for each test process, no window
// manager, so the window maps at once and its pixels can be read back with GetImage.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/delivery.h"
#include "platform/errors.h"
#include "platform/x11/x11_backend.h"
#include "resources/artwork.h"
#include "resources/embedded.h"
#include "tests/e2e/xvfb_server.h"

// For the failure messages (found by argument lookup, so beside the type).
inline void PrintTo(const ScreenScale& scale, std::ostream* out) {
  *out << scale.Numerator() << "/" << scale.Denominator();
}

namespace {

// Paints each area from one picture of the whole window, handed to the window system anew
// whenever the test changed it.
class TestClient : public WindowClient {
 public:
  TestClient(int width, int height) : surface(width, height) {}
  void PaintArea(const Rect& area, Canvas& canvas) override {
    if (shown.Empty() || !(shown == surface)) {
      if (picture != 0) backend->RemovePicture(picture);
      shown = surface;
      picture = backend->AddPicture(shown);
      ++pictures_added;
    }
    canvas.DrawPicture(picture, area, {area.left, area.top});
  }
  void ScaleChanged(ScreenScale) override {}
  // Hands the picture again at the next paint.
  void PicturesLost() override {
    if (picture != 0) backend->RemovePicture(picture);
    picture = 0;
    shown = {};
  }
  void CloseRequested() override {}
  Backend* backend = nullptr;
  Bitmap32 surface;
  Bitmap32 shown;
  PictureId picture = 0;
  int pictures_added = 0;
};

// A second connection that looks at the backend's window as another client would.
class Observer {
 public:
  Observer() : c_(xcb_connect(nullptr, nullptr)) {}
  ~Observer() { xcb_disconnect(c_); }
  bool Ok() const { return xcb_connection_has_error(c_) == 0; }

  xcb_window_t WindowNamed(const std::string& title) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    xcb_window_t found = 0;
    auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root), nullptr);
    if (tree == nullptr) return 0;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && found == 0; ++i) {
      auto* name = xcb_get_property_reply(
          c_, xcb_get_property(c_, 0, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 256),
          nullptr);
      if (name != nullptr) {
        const char* text = static_cast<const char*>(xcb_get_property_value(name));
        if (std::string(text, static_cast<std::size_t>(xcb_get_property_value_length(name))) ==
            title)
          found = children[i];
        std::free(name);
      }
    }
    std::free(tree);
    return found;
  }

  bool Viewable(xcb_window_t w) {
    auto* a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
    const bool viewable = a != nullptr && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return viewable;
  }

  // The window's pixels as a Bitmap32 (the pad byte made opaque), or an empty one. Read in
  // bands of rows, so that the server never holds much of a reply for us (its memory may be
  // limited).
  Bitmap32 Capture(xcb_window_t w, int width, int height) {
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
    const int band = std::max(1, static_cast<int>((256 << 10) / row_bytes));
    Bitmap32 shot(width, height);
    auto bytes = shot.MutableBytes();
    for (int y = 0; y < height; y += band) {
      const int rows = std::min(band, height - y);
      auto* r = xcb_get_image_reply(
          c_,
          xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, static_cast<std::int16_t>(y),
                        static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(rows), ~0u),
          nullptr);
      const std::size_t size = row_bytes * static_cast<std::size_t>(rows);
      const bool whole =
          r != nullptr && static_cast<std::size_t>(xcb_get_image_data_length(r)) == size;
      if (whole)
        std::memcpy(bytes.data() + row_bytes * static_cast<std::size_t>(y), xcb_get_image_data(r),
                    size);
      std::free(r);
      if (!whole) return {};
    }
    for (std::size_t i = 3; i < bytes.size(); i += 4) bytes[i] = 255;
    return shot;
  }

  // A pixmap of that size made by the client that made `window`, found among the ids that
  // client took after the window's; 0 if there is none.
  xcb_pixmap_t PixmapAfter(xcb_window_t window, int width, int height) {
    for (xcb_pixmap_t id = window + 1; id < window + 64; ++id) {
      auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, id), nullptr);
      const bool sized = g != nullptr && g->width == width && g->height == height;
      std::free(g);
      if (!sized) continue;
      auto* a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, id), nullptr);
      std::free(a);
      if (a == nullptr) return id;
    }
    return 0;
  }

  // Clears the window to its background, as if its contents were lost, without an Expose.
  void ClearWindow(xcb_window_t w) {
    xcb_clear_area(c_, 0, w, 0, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }

  // The pixmaps the client that made `window` took after it, with their sizes.
  struct Pixmap {
    xcb_pixmap_t id;
    int width, height;
  };
  std::vector<Pixmap> PixmapsAfter(xcb_window_t window) {
    std::vector<Pixmap> found;
    for (xcb_pixmap_t id = window + 1; id < window + 64; ++id) {
      auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, id), nullptr);
      auto* a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, id), nullptr);
      if (g != nullptr && a == nullptr) found.push_back({id, g->width, g->height});
      std::free(g);
      std::free(a);
    }
    return found;
  }

  xcb_connection_t* c() const { return c_; }

  xcb_atom_t Atom(const char* name) {
    auto* r = xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = r != nullptr ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(r);
    return atom;
  }

  std::size_t MaxRequestBytes() {
    return static_cast<std::size_t>(xcb_get_maximum_request_length(c_)) * 4;
  }

 private:
  xcb_connection_t* c_;
};

class X11BackendTest : public testing::Test {
 protected:
  // Tall and wide enough for a picture that passes the request size limit.
  static void SetUpTestSuite() { server_ = new XvfbServer("2200x2200x24"); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_FALSE(server_->Display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", server_->Display().c_str(), 1);
    observer_ = std::make_unique<Observer>();
    ASSERT_TRUE(observer_->Ok());
    backend_ = CreateX11Backend();
    delivery_ = std::make_unique<EventDelivery>(*backend_);
    backend_->Initialize(*delivery_);
  }

  // Opens a window of the given size with a unique title and runs the loop until another
  // client sees it viewable and it has been painted once.
  xcb_window_t Open(TestClient& client, const std::string& title) {
    WindowLayout layout;
    layout.caption = title;
    layout.client_width = client.surface.Width();
    layout.client_height = client.surface.Height();
    layout.dialog_frame = true;
    client.backend = backend_.get();
    backend_->CreateMainWindow(layout, client);
    backend_->ShowMainWindow(std::nullopt);
    xcb_window_t window = 0;
    RunUntil([&] {
      if (window == 0) window = observer_->WindowNamed(title);
      return window != 0 && observer_->Viewable(window);
    });
    RunTicks(1);  // the first Expose is painted in the loop
    return window;
  }

  // Runs the loop on a short timer until `done` holds, or gives up so that a fault shows as a
  // failed expectation rather than a hung test. Looks every `poll_ms`, for up to 30 s by the
  // clock: on a busy machine the X server and the timer can both be seconds late, and a
  // condition that holds ends the wait at once.
  void RunUntil(const std::function<bool()>& done, int poll_ms = 10) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const int id = backend_->StartTimer(poll_ms, [&] {
      if (done() || std::chrono::steady_clock::now() >= deadline) backend_->Quit();
    });
    backend_->Run();
    backend_->StopTimer(id);
  }
  // Sets an icon of six sizes, shows a window, and expects all six in the property once the
  // face has come; `busy`: the server is stopped now and then meanwhile.
  void ExpectIconAfterFace(bool busy);
  // The server takes the backend's requests on its own connection, so what was sent may still
  // be on its way, and a paint may wait for the server's answer to what went before it:
  // captures, with the loop running, until `ready` holds, for a few seconds at most.
  Bitmap32 CaptureWhen(xcb_window_t w, int width, int height,
                       const std::function<bool(const Bitmap32&)>& ready) {
    Bitmap32 shot;
    RunUntil(
        [&] {
          shot = observer_->Capture(w, width, height);
          return !shot.Empty() && ready(shot);
        },
        20);
    return shot;
  }
  void RunTicks(int n) {
    RunUntil([&] { return --n <= 0; });
  }

  // Wipes the window, asks for it to be painted again, and runs the loop until another client
  // sees `client`'s picture there.
  bool Repainted(xcb_window_t window, const TestClient& client) {
    const int width = client.surface.Width(), height = client.surface.Height();
    observer_->ClearWindow(window);
    backend_->InvalidateRect({0, 0, width, height});
    bool shown = false;
    RunUntil([&] { return shown = observer_->Capture(window, width, height) == client.surface; });
    return shown;
  }

  static XvfbServer* server_;
  std::unique_ptr<Backend> backend_;
  std::unique_ptr<EventDelivery> delivery_;
  std::unique_ptr<Observer> observer_;
};

XvfbServer* X11BackendTest::server_ = nullptr;

void FillRect(Bitmap32& b, const Rect& r, Rgb color) {
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) b.SetPixel(x, y, color);
}

bool RectIs(const Bitmap32& b, const Rect& r, Rgb color) {
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      if (!(b.GetRgb(x, y) == color)) return false;
  return true;
}

// Where two pictures differ, for the failure message.
std::string Difference(const Bitmap32& got, const Bitmap32& want) {
  if (got.Width() != want.Width() || got.Height() != want.Height())
    return "size " + std::to_string(got.Width()) + " x " + std::to_string(got.Height());
  long count = 0;
  std::string first;
  for (int y = 0; y < got.Height(); ++y)
    for (int x = 0; x < got.Width(); ++x)
      if (!(got.GetRgb(x, y) == want.GetRgb(x, y)) && count++ == 0)
        first = " from (" + std::to_string(x) + ", " + std::to_string(y) + ")";
  return std::to_string(count) + " pixels differ" + first;
}

TEST(X11BackendDisplayTest, NoDisplayIsOneClearMessage) {
  struct Case {
    std::optional<std::string> display;  // nullopt: unset
    std::string message;
  };
  // A long value is cut short, to its first 64 characters.
  const std::string long_display = ":" + std::string(5000, '9');
  const Case cases[] = {
      {std::nullopt, "DISPLAY is not set"},
      {"", "DISPLAY is not set"},
      {":4094", "cannot open display \":4094\""},
      {long_display, "cannot open display \"" + long_display.substr(0, 64) + "...\""},
  };
  for (const Case& c : cases) {
    if (!c.display)
      unsetenv("DISPLAY");
    else
      setenv("DISPLAY", c.display->c_str(), 1);
    auto backend = CreateX11Backend();
    try {
      EventDelivery delivery(*backend);
      backend->Initialize(delivery);
      ADD_FAILURE() << "no error for DISPLAY=" << c.display.value_or("(unset)");
    } catch (const PlatformError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

// What a window manager reads: the centring is the program's own position (PPosition, not the
// user's USPosition) with a fixed size, and the window takes part in the ping besides closing.
TEST_F(X11BackendTest, HintsGiveTheProgramsPositionAndTheProtocols) {
  TestClient client(120, 80);
  client.backend = backend_.get();
  WindowLayout layout;
  layout.caption = "hints";
  layout.client_width = 120;
  layout.client_height = 80;
  layout.dialog_frame = true;
  backend_->CreateMainWindow(layout, client);
  backend_->ShowMainWindow(Point{40, 30});
  xcb_window_t window = 0;
  RunUntil([&] { return (window = observer_->WindowNamed("hints")) != 0; });
  ASSERT_NE(window, 0u);
  xcb_connection_t* c = observer_->c();
  const auto cardinals = [&](xcb_atom_t property) {
    std::vector<std::uint32_t> values;
    auto* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, XCB_ATOM_ANY, 0, 64), nullptr);
    if (r == nullptr) return values;
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
    values.assign(v, v + xcb_get_property_value_length(r) / 4);
    std::free(r);
    return values;
  };

  const std::vector<std::uint32_t> hints = cardinals(XCB_ATOM_WM_NORMAL_HINTS);
  ASSERT_GE(hints.size(), 18u) << "no WM_NORMAL_HINTS";
  // ICCCM's flags: USPosition 1, USSize 2, PPosition 4, PSize 8, PMinSize 16, PMaxSize 32,
  // PBaseSize 256, PWinGravity 512.
  EXPECT_EQ(hints[0], 4u | 16u | 32u | 256u | 512u);
  EXPECT_EQ(std::vector<std::uint32_t>(hints.begin() + 1, hints.begin() + 3),
            (std::vector<std::uint32_t>{40, 30}));
  EXPECT_EQ(cardinals(observer_->Atom("WM_PROTOCOLS")),
            (std::vector<std::uint32_t>{observer_->Atom("WM_DELETE_WINDOW"),
                                        observer_->Atom("_NET_WM_PING")}));
}

// A window manager's ping, sent to the window as EWMH has it, comes back from the loop to the
// root window, the window set to the root and the rest as it was.
TEST_F(X11BackendTest, PingComesBackToTheRoot) {
  TestClient client(120, 80);
  const xcb_window_t window = Open(client, "ping");
  ASSERT_NE(window, 0u);
  Observer manager;
  xcb_connection_t* c = manager.c();
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const std::uint32_t listen = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &listen);
  const xcb_atom_t protocols = manager.Atom("WM_PROTOCOLS"), ping = manager.Atom("_NET_WM_PING");
  xcb_client_message_event_t e{};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  e.window = window;
  e.type = protocols;
  e.data.data32[0] = ping;
  e.data.data32[1] = 123456;  // the timestamp
  e.data.data32[2] = window;
  // No mask: to the client that made the window.
  xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
  xcb_flush(c);

  std::optional<xcb_client_message_event_t> pong;
  RunUntil([&] {
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
      if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE)
        pong = *reinterpret_cast<const xcb_client_message_event_t*>(event);
      std::free(event);
    }
    return pong.has_value();
  });
  ASSERT_TRUE(pong) << "no answer came to the root";
  EXPECT_EQ(pong->window, root);
  EXPECT_EQ(pong->type, protocols);
  EXPECT_EQ(pong->format, 32);
  EXPECT_EQ(pong->data.data32[0], ping);
  EXPECT_EQ(pong->data.data32[1], 123456u);
  EXPECT_EQ(pong->data.data32[2], window);
}

TEST_F(X11BackendTest, PaintsOnlyTheInvalidatedRectangle) {
  TestClient client(300, 200);
  const xcb_window_t window = Open(client, "partial");
  ASSERT_NE(window, 0u);
  const Rect a{10, 10, 60, 60}, b{100, 100, 150, 150};
  FillRect(client.surface, a, {255, 0, 0});
  FillRect(client.surface, b, {0, 255, 0});
  backend_->InvalidateRect(a);
  RunTicks(1);
  Bitmap32 shot = CaptureWhen(window, 300, 200, [&](const Bitmap32& s) {
    return RectIs(s, a, {255, 0, 0});
  });
  ASSERT_TRUE(RectIs(shot, a, {255, 0, 0}));
  EXPECT_TRUE(RectIs(shot, b, {0, 0, 0})) << "painted outside the invalidated rectangle";

  backend_->InvalidateRect(b);
  RunTicks(1);
  shot = CaptureWhen(window, 300, 200, [&](const Bitmap32& s) { return s == client.surface; });
  EXPECT_TRUE(shot == client.surface) << Difference(shot, client.surface);
}

TEST_F(X11BackendTest, ExposeIsServedFromThePictureHeld) {
  TestClient client(200, 100);
  FillRect(client.surface, {0, 0, 200, 100}, {10, 20, 30});
  FillRect(client.surface, {50, 25, 150, 75}, {200, 150, 100});
  const xcb_window_t window = Open(client, "expose");
  ASSERT_NE(window, 0u);
  const int added = client.pictures_added;
  // Another window over ours and gone again: the server asks for the covered part.
  Observer other;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(other.c())).data;
  const xcb_window_t cover = xcb_generate_id(other.c());
  const std::uint32_t white[] = {screen->white_pixel, 1};
  xcb_create_window(other.c(), XCB_COPY_FROM_PARENT, cover, screen->root, 0, 0, 400, 400, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, white);
  xcb_map_window(other.c(), cover);
  xcb_flush(other.c());
  // The loop runs while the server does its part: the cover shown over ours (both at the
  // screen's top-left, without a window manager), then the Expose
  // it sends once the cover is gone, whenever that comes.
  bool covered = false;
  RunUntil([&] {
    const Bitmap32 seen = observer_->Capture(screen->root, 200, 100);  // what the screen shows
    return covered = !seen.Empty() && RectIs(seen, {0, 0, 200, 100}, {255, 255, 255});
  });
  ASSERT_TRUE(covered) << "the cover did not show over the window";
  xcb_destroy_window(other.c(), cover);
  xcb_flush(other.c());
  Bitmap32 shot;
  RunUntil([&] { return (shot = observer_->Capture(window, 200, 100)) == client.surface; });
  EXPECT_TRUE(shot == client.surface) << Difference(shot, client.surface);
  EXPECT_EQ(client.pictures_added, added) << "the picture was sent again";
}

TEST_F(X11BackendTest, ImageLargerThanOneRequestArrivesWhole) {
  const int size = 2100;
  TestClient client(size, size);
  ASSERT_GT(static_cast<std::size_t>(size) * size * 4, observer_->MaxRequestBytes());
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      client.surface.SetPixel(x, y,
                              {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                               static_cast<std::uint8_t>((x + y) >> 4)});
  const xcb_window_t window = Open(client, "large");
  ASSERT_NE(window, 0u);
  const Bitmap32 shot =
      CaptureWhen(window, size, size, [&](const Bitmap32& s) { return s == client.surface; });
  EXPECT_TRUE(shot == client.surface) << Difference(shot, client.surface);
}

// Another client frees the pixmap that holds the picture, as any client may, after the backend
// has let go of the picture's pixels (the server had answered past the requests that made it):
// the next paint fails, and the backend asks the client once to hand the picture again. The
// failure is told once, not at every redraw.
TEST_F(X11BackendTest, PictureTheServerLostIsSentAgain) {
  TestClient client(233, 77);
  FillRect(client.surface, {0, 0, 233, 77}, {40, 80, 120});
  FillRect(client.surface, {20, 10, 100, 60}, {250, 200, 10});
  const xcb_window_t window = Open(client, "lost");
  ASSERT_NE(window, 0u);
  const std::weak_ptr<const void> pixels = client.shown.Watch();
  RunUntil([&] { return pixels.use_count() == 2; });  // held by the client's surface and shown
  ASSERT_EQ(pixels.use_count(), 2) << "the backend keeps the picture's pixels";
  const xcb_pixmap_t lost = observer_->PixmapAfter(window, 233, 77);
  ASSERT_NE(lost, 0u) << "no pixmap holds the picture";
  xcb_free_pixmap(observer_->c(), lost);

  testing::internal::CaptureStderr();
  bool healed = true;
  for (int redraw = 0; redraw < 3; ++redraw) healed = Repainted(window, client) && healed;
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(healed) << "the window does not show the picture";
  EXPECT_EQ(err,
            "zegar: X error 9 on request 62.0: the X server lost a picture; it is sent again\n");
  EXPECT_NE(observer_->PixmapAfter(window, 233, 77), 0u) << "the picture is not held again";
  EXPECT_EQ(client.pictures_added, 2) << "the client was not asked once for the picture again";
}

// The clock's face: the ten digit pictures and the colon handed over when the window is made,
// before its first paint, as the form does; each cell drawn from the picture of its digit.
class FaceClient : public WindowClient {
 public:
  static constexpr int kWidth = 780, kHeight = 150;
  static constexpr std::size_t kColon = 10;
  static constexpr std::array<int, 6> kDigitLeft = {20, 120, 291, 391, 562, 662};
  static constexpr std::array<int, 2> kColonLeft = {220, 491};

  FaceClient() {
    for (int d = 0; d < 10; ++d) pictures.push_back(artwork::DrawDigit(d));
    pictures.push_back(artwork::DrawColon());
    ids.assign(pictures.size(), 0);
  }
  void Add(Backend& backend, std::size_t picture) {
    ids[picture] = backend.AddPicture(pictures[picture]);
    added_to = &backend;
  }
  // Where each picture goes: the digits, then the colons.
  std::vector<std::pair<std::size_t, int>> Cells() const {
    std::vector<std::pair<std::size_t, int>> cells;
    for (std::size_t i = 0; i < kDigitLeft.size(); ++i)
      cells.emplace_back(digits[i], kDigitLeft[i]);
    for (const int left : kColonLeft) cells.emplace_back(kColon, left);
    return cells;
  }
  void PaintArea(const Rect& area, Canvas& canvas) override {
    canvas.FillRect(area, {0, 0, 0});
    for (const auto& [picture, left] : Cells()) {
      const Bitmap32& p = pictures[picture];
      const Rect part = Rect{left, 0, left + p.Width(), p.Height()}.Intersect(area);
      if (!part.Empty()) canvas.DrawPicture(ids[picture], part.Offset(-left, 0), {part.left, 0});
    }
  }
  void ScaleChanged(ScreenScale) override {}
  // Hands every picture handed before again.
  void PicturesLost() override {
    ++asked_again;
    for (std::size_t i = 0; i < ids.size(); ++i)
      if (ids[i] != 0) {
        added_to->RemovePicture(ids[i]);
        Add(*added_to, i);
      }
  }
  void CloseRequested() override {}
  Bitmap32 Face() const {
    Bitmap32 face(kWidth, kHeight);
    for (const auto& [picture, left] : Cells()) face.Blit(pictures[picture], left, 0);
    return face;
  }

  std::vector<Bitmap32> pictures;
  std::vector<PictureId> ids;
  std::array<std::size_t, 6> digits = {0, 1, 2, 3, 4, 5};
  Backend* added_to = nullptr;
  int asked_again = 0;  // times the backend asked for the pictures again
};

// What this process has written so far, to any file or socket.
long WrittenBytes() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long value = 0;
  while (io >> key >> value)
    if (key == "wchar:") return value;
  return -1;
}

class X11BackendFaceTest : public X11BackendTest {
 protected:
  // Makes the window, hands it the pictures but `held_back`, shows it and runs the loop until
  // it is viewable and painted once.
  xcb_window_t OpenFace(FaceClient& client, const std::string& title,
                        std::optional<std::size_t> held_back = std::nullopt) {
    backend_->CreateMainWindow({title, FaceClient::kWidth, FaceClient::kHeight, {0, 0, 0}, true},
                               client);
    for (std::size_t i = 0; i < client.pictures.size(); ++i)
      if (i != held_back) client.Add(*backend_, i);
    backend_->ShowMainWindow(std::nullopt);
    xcb_window_t window = 0;
    RunUntil([&] {
      if (window == 0) window = observer_->WindowNamed(title);
      return window != 0 && observer_->Viewable(window);
    });
    RunTicks(1);
    return window;
  }
  bool Shows(xcb_window_t window, const FaceClient& client) {
    const Bitmap32 want = client.Face();
    const Bitmap32 shot = CaptureWhen(window, FaceClient::kWidth, FaceClient::kHeight,
                                      [&](const Bitmap32& s) { return s == want; });
    EXPECT_TRUE(shot == want) << Difference(shot, want);
    return shot == want;
  }
};

// The pictures are built on the server from their tiles: the face reads back exactly, every
// digit, and all that was sent before the first full face fits in 50 KB (the pictures whole
// are 650 KB).
TEST_F(X11BackendFaceTest, FaceIsBuiltFromTilesWithinTheBudget) {
  FaceClient client;
  const long before = WrittenBytes();
  ASSERT_GE(before, 0) << "/proc/self/io cannot be read";
  const xcb_window_t window = OpenFace(client, "tiles");
  const long written = WrittenBytes() - before;
  ASSERT_NE(window, 0u);
  EXPECT_TRUE(Shows(window, client));
  EXPECT_LE(written, 50 * 1024) << "bytes written before the first full face";
  std::printf("written before the first full face: %ld bytes\n", written);

  client.digits = {6, 7, 8, 9, 0, 1};
  backend_->InvalidateRect({0, 0, FaceClient::kWidth, FaceClient::kHeight});
  RunTicks(2);
  EXPECT_TRUE(Shows(window, client));
}

// A digit added after the first paint is built from the tiles on the server (and any it adds),
// and reads back exactly.
TEST_F(X11BackendFaceTest, PictureAddedLaterIsBuiltFromTheTiles) {
  FaceClient client;
  const xcb_window_t window = OpenFace(client, "later", 9);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(Shows(window, client));
  testing::internal::CaptureStderr();
  const long before = WrittenBytes();
  client.Add(*backend_, 9);
  client.digits = {9, 9, 2, 9, 4, 9};
  backend_->InvalidateRect({0, 0, FaceClient::kWidth, FaceClient::kHeight});
  RunTicks(2);
  const long written = WrittenBytes() - before;
  EXPECT_TRUE(Shows(window, client));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Far less than the picture whole (60,000 bytes) and the paint.
  EXPECT_LT(written, 20000) << "bytes written for the digit added later";
}

// With the program's known plan the face is built as the plan says: exact, and a digit added
// later is on the server already, so it costs only the paint's copies.
TEST_F(X11BackendFaceTest, KnownPlanBuildsTheFaceAndTheDigitsAddedLater) {
  backend_->KnowPictures(embedded::PicturePlan());
  FaceClient client;
  const long before = WrittenBytes();
  const xcb_window_t window = OpenFace(client, "known plan", 9);
  const long written = WrittenBytes() - before;
  ASSERT_NE(window, 0u);
  EXPECT_TRUE(Shows(window, client));
  EXPECT_LE(written, 16 * 1024) << "bytes written before the first full face";
  std::printf("written before the first full face: %ld bytes\n", written);

  testing::internal::CaptureStderr();
  const long later = WrittenBytes();
  client.Add(*backend_, 9);
  client.digits = {9, 9, 2, 9, 4, 9};
  backend_->InvalidateRect({0, 0, FaceClient::kWidth, FaceClient::kHeight});
  RunTicks(2);
  EXPECT_TRUE(Shows(window, client));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_LT(WrittenBytes() - later, 2000) << "bytes written for the digit added later";
}

// A picture that is not the one the known plan was made for, by a single pixel, is split and
// planned at start with the others it does not know, and the face still reads back exactly.
TEST_F(X11BackendFaceTest, ChangedPictureFallsBackToWorkAtStart) {
  backend_->KnowPictures(embedded::PicturePlan());
  FaceClient client;
  client.pictures[3].SetPixel(50, 75, {1, 2, 3});
  const long before = WrittenBytes();
  const xcb_window_t window = OpenFace(client, "changed picture");
  ASSERT_NE(window, 0u);
  EXPECT_TRUE(Shows(window, client));
  EXPECT_LE(WrittenBytes() - before, 50 * 1024) << "bytes written before the first full face";
}

// Another client frees the atlas the tiles are kept in; a digit added afterwards is built from
// it and fails. The pictures built from tiles are sent whole then, and the face is right again;
// the loss is told once.
TEST_F(X11BackendFaceTest, LostTilesMeanPicturesSentWhole) {
  FaceClient client;
  const xcb_window_t window = OpenFace(client, "lost tiles", 9);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(Shows(window, client));
  std::vector<xcb_pixmap_t> atlases;
  for (const Observer::Pixmap& p : observer_->PixmapsAfter(window))
    if (p.height != FaceClient::kHeight) atlases.push_back(p.id);
  ASSERT_EQ(atlases.size(), 1u) << "no atlas, or more than one";
  xcb_free_pixmap(observer_->c(), atlases[0]);
  std::free(
      xcb_get_input_focus_reply(observer_->c(), xcb_get_input_focus(observer_->c()), nullptr));

  testing::internal::CaptureStderr();
  client.Add(*backend_, 9);
  client.digits = {9, 9, 2, 9, 4, 9};
  backend_->InvalidateRect({0, 0, FaceClient::kWidth, FaceClient::kHeight});
  RunTicks(3);
  bool healed = Shows(window, client);
  for (int redraw = 0; redraw < 2; ++redraw) {
    observer_->ClearWindow(window);
    backend_->InvalidateRect({0, 0, FaceClient::kWidth, FaceClient::kHeight});
    RunTicks(2);
    healed = Shows(window, client) && healed;
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(healed);
  EXPECT_EQ(err,
            "zegar: X error 9 on request 62.0: the X server refused or lost the pictures' "
            "tiles; they are sent whole\n");
}

// The server's memory limited for a moment: it refuses the picture's pixmap. The window shows
// the picture all the same, drawn from the client's pixels, and once the server has memory
// again the picture goes to it. The refusal is told once.
class X11BackendShortOfMemoryTest : public X11BackendTest {
 protected:
  // Requests of at most 1 MiB, so that reading one needs far less than a picture's pixmap.
  static void SetUpTestSuite() {
    server_ = new XvfbServer("2100x1600x24", {"-maxbigreqsize", "1"});
  }
  // Limits the server's address space to what it uses now and `more` bytes.
  static bool LimitServer(rlim_t more) {
    std::ifstream status("/proc/" + std::to_string(server_->Pid()) + "/status");
    std::string key;
    rlim_t kb = 0;
    while (status >> key)
      if (key == "VmSize:" && status >> kb) break;
    if (kb == 0) return false;
    const rlimit limit{kb * 1024 + more, RLIM_INFINITY};
    return prlimit(server_->Pid(), RLIMIT_AS, &limit, nullptr) == 0;
  }
  static bool UnlimitServer() {
    const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
    return prlimit(server_->Pid(), RLIMIT_AS, &none, nullptr) == 0;
  }
};

TEST_F(X11BackendShortOfMemoryTest, PictureTheServerRefusesIsDrawnAndSentAgain) {
  const int width = 2000, height = 1500;  // 12 MB at the server
  TestClient client(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      client.surface.SetPixel(x, y,
                              {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 77});
  testing::internal::CaptureStderr();
  ASSERT_TRUE(LimitServer(6 << 20));
  const xcb_window_t window = Open(client, "refused");
  bool shown = window != 0;
  for (int redraw = 0; redraw < 2 && shown; ++redraw) shown = Repainted(window, client);
  const bool refused = observer_->PixmapAfter(window, width, height) == 0;
  ASSERT_TRUE(UnlimitServer());
  const bool healed = shown && Repainted(window, client);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_NE(window, 0u);
  EXPECT_TRUE(shown) << "the window does not show the picture while the server refuses it";
  EXPECT_TRUE(refused) << "the server took the picture: its memory was not limited enough";
  EXPECT_TRUE(healed) << "the window does not show the picture once the server has memory";
  EXPECT_NE(observer_->PixmapAfter(window, width, height), 0u) << "the picture was not sent again";
  EXPECT_EQ(
      err, "zegar: X error 11 on request 53.0: the X server refused a picture; it is sent again\n");
  EXPECT_EQ(client.pictures_added, 1);
}

// Paints every area in one colour and keeps the scales it is told.
class ScaleClient : public WindowClient {
 public:
  void PaintArea(const Rect& area, Canvas& canvas) override { canvas.FillRect(area, kColor); }
  void ScaleChanged(ScreenScale scale) override { told.push_back(scale); }
  void CloseRequested() override {}
  static constexpr Rgb kColor{200, 100, 50};
  std::vector<ScreenScale> told;
};

// Each test on a server of its own: the tests change the root's resources and the settings
// selection.
class X11BackendScaleTest : public X11BackendTest {
 protected:
  static void SetUpTestSuite() { server_ = new XvfbServer("1280x1024x24"); }
  static constexpr int kWidth = 150, kHeight = 60;

  // The backend again, with `gdk_scale` for the user's GDK_SCALE.
  void UseGdkScale(std::optional<std::string> gdk_scale) {
    delivery_.reset();
    backend_ = CreateX11Backend(std::move(gdk_scale));
    delivery_ = std::make_unique<EventDelivery>(*backend_);
    backend_->Initialize(*delivery_);
  }

  xcb_window_t Open(ScaleClient& client) {
    backend_->CreateMainWindow({"scaled", kWidth, kHeight, {0, 0, 0}, true}, client);
    backend_->ShowMainWindow(std::nullopt);
    xcb_window_t window = 0;
    RunUntil([&] {
      if (window == 0) window = observer_->WindowNamed("scaled");
      return window != 0 && observer_->Viewable(window);
    });
    return window;
  }

  // The client's size, and its size hints' minimum and maximum: "W x H, min W x H, max W x H".
  std::string Size(xcb_window_t window) {
    xcb_connection_t* c = observer_->c();
    auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    auto* h = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18),
        nullptr);
    std::string text =
        g == nullptr ? "no window" : std::to_string(g->width) + " x " + std::to_string(g->height);
    if (h != nullptr && xcb_get_property_value_length(h) >= 36) {
      const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(h));
      text += ", min " + std::to_string(v[5]) + " x " + std::to_string(v[6]) + ", max " +
              std::to_string(v[7]) + " x " + std::to_string(v[8]);
    }
    std::free(g);
    std::free(h);
    return text;
  }
  static std::string Sized(int width, int height) {
    const std::string side = std::to_string(width) + " x " + std::to_string(height);
    return side + ", min " + side + ", max " + side;
  }

  // Runs the loop until the window is `width` x `height` with those hints and shows the
  // client's colour all over; the last scale it was told is returned.
  std::optional<ScreenScale> Follows(ScaleClient& client, xcb_window_t window, int width,
                                     int height) {
    bool done = false;
    RunUntil([&] {
      if (Size(window) != Sized(width, height)) return false;
      const Bitmap32 shot = observer_->Capture(window, width, height);
      return done = !shot.Empty() && RectIs(shot, {0, 0, width, height}, ScaleClient::kColor);
    });
    EXPECT_TRUE(done) << Size(window) << ", not " << Sized(width, height) << " painted whole";
    if (client.told.empty()) return std::nullopt;
    return client.told.back();
  }

  xcb_atom_t Atom(const char* name) { return observer_->Atom(name); }
  xcb_window_t Root() { return xcb_setup_roots_iterator(xcb_get_setup(observer_->c())).data->root; }
  void SetResources(const std::string& text) {
    xcb_change_property(observer_->c(), XCB_PROP_MODE_REPLACE, Root(), XCB_ATOM_RESOURCE_MANAGER,
                        XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(text.size()), text.data());
    // Done before the backend, on its own connection, reads them.
    std::free(
        xcb_get_input_focus_reply(observer_->c(), xcb_get_input_focus(observer_->c()), nullptr));
  }
  // An _XSETTINGS_SETTINGS property of integer settings, least significant byte first.
  static std::vector<std::uint8_t> Settings(
      const std::vector<std::pair<std::string, std::int32_t>>& settings) {
    std::vector<std::uint8_t> out = {0, 0, 0, 0};
    const auto card32 = [&](std::uint32_t v) {
      for (int i = 0; i < 32; i += 8) out.push_back(static_cast<std::uint8_t>(v >> i));
    };
    card32(1);  // serial
    card32(static_cast<std::uint32_t>(settings.size()));
    for (const auto& [name, value] : settings) {
      out.insert(out.end(), {0, 0, static_cast<std::uint8_t>(name.size()), 0});
      out.insert(out.end(), name.begin(), name.end());
      out.resize((out.size() + 3) / 4 * 4);
      card32(0);  // last change
      card32(static_cast<std::uint32_t>(value));
    }
    return out;
  }
  void SetSettings(xcb_window_t manager, const std::vector<std::uint8_t>& settings) {
    const xcb_atom_t atom = Atom("_XSETTINGS_SETTINGS");
    xcb_change_property(observer_->c(), XCB_PROP_MODE_REPLACE, manager, atom, atom, 8,
                        static_cast<std::uint32_t>(settings.size()), settings.data());
    xcb_flush(observer_->c());
  }
  // A settings manager as ICCCM has it start: its window, its settings, the selection, and
  // the MANAGER message on the root.
  xcb_window_t StartManager(const std::vector<std::uint8_t>& settings) {
    xcb_connection_t* c = observer_->c();
    const xcb_window_t manager = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, manager, Root(), -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    SetSettings(manager, settings);
    const xcb_atom_t selection = Atom("_XSETTINGS_S0");
    xcb_set_selection_owner(c, manager, selection, XCB_CURRENT_TIME);
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = Root();
    e.type = Atom("MANAGER");
    e.data.data32[0] = XCB_CURRENT_TIME;
    e.data.data32[1] = selection;
    e.data.data32[2] = manager;
    xcb_send_event(c, 0, Root(), XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&e));
    xcb_flush(c);
    return manager;
  }
};

// GDK_SCALE is told to the layer before the window is made, which is made at the device size
// with hints of that size, and painted whole; a GDK_SCALE that is no whole number is told once
// and leaves the scale at 1.
TEST_F(X11BackendScaleTest, GdkScaleSizesTheWindowFromTheStart) {
  UseGdkScale("2");
  ScaleClient client;
  backend_->CreateMainWindow({"scaled", kWidth, kHeight, {0, 0, 0}, true}, client);
  EXPECT_EQ(client.told, std::vector<ScreenScale>{ScreenScale(2, 1)});
  client.told.clear();
  backend_->ShowMainWindow(std::nullopt);
  xcb_window_t window = 0;
  RunUntil([&] { return (window = observer_->WindowNamed("scaled")) != 0; });
  ASSERT_NE(window, 0u);
  Follows(client, window, 2 * kWidth, 2 * kHeight);
  EXPECT_TRUE(client.told.empty()) << "told again with nothing changed";

  testing::internal::CaptureStderr();
  UseGdkScale("abc");
  ScaleClient plain;
  window = Open(plain);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Follows(plain, window, kWidth, kHeight), ScreenScale());
  EXPECT_EQ(err, "zegar: GDK_SCALE=\"abc\" is not a whole number of 1 or more; ignored\n");
}

// A GDK_SCALE far above the largest scale drawn: the window at that largest, and the user told
// so, once, in one line.
TEST_F(X11BackendScaleTest, HugeGdkScaleIsToldWithTheScaleUsed) {
  testing::internal::CaptureStderr();
  UseGdkScale("99999999999999999999");
  ScaleClient client;
  const xcb_window_t window = Open(client);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_NE(window, 0u);
  EXPECT_EQ(Follows(client, window, 4 * kWidth, 4 * kHeight), ScreenScale(4, 1));
  EXPECT_EQ(err,
            "zegar: GDK_SCALE=\"99999999999999999999\" asks for a scale above 4x, the largest the "
            "clock draws; 4x used instead\n");
}

// The resources, then a settings manager that comes (its dpi first), changes its settings and
// goes: the window follows each, and the layer is told each new scale.
TEST_F(X11BackendScaleTest, FollowsTheResourcesAndTheSettingsManager) {
  UseGdkScale(std::nullopt);
  SetResources("Xft.antialias: 1\nXft.dpi: 144\n");
  ScaleClient client;
  const xcb_window_t window = Open(client);
  ASSERT_NE(window, 0u);
  EXPECT_EQ(Follows(client, window, 225, 90), ScreenScale(3, 2));

  const xcb_window_t manager =
      StartManager(Settings({{"Gdk/WindowScalingFactor", 1}, {"Xft/DPI", 192 * 1024}}));
  EXPECT_EQ(Follows(client, window, 300, 120), ScreenScale(2, 1));
  SetSettings(manager, Settings({{"Gdk/WindowScalingFactor", 3}}));
  EXPECT_EQ(Follows(client, window, 450, 180), ScreenScale(3, 1));
  xcb_destroy_window(observer_->c(), manager);
  xcb_flush(observer_->c());
  EXPECT_EQ(Follows(client, window, 225, 90), ScreenScale(3, 2));
  SetResources("Xft.dpi: 96\n");
  EXPECT_EQ(Follows(client, window, kWidth, kHeight), ScreenScale());
  std::string told;
  for (const ScreenScale& s : client.told)
    told.append(" ")
        .append(std::to_string(s.Numerator()))
        .append("/")
        .append(std::to_string(s.Denominator()));
  EXPECT_EQ(told, " 3/2 2/1 3/1 3/2 1/1") << "told a scale that did not change";
}

// Another client (a tiling window manager would) gives the window less room than the face
// needs: the whole face is shown smaller, keeping its proportions, centred on the window's
// black; given more room again, it is shown at its size from the top-left.
TEST_F(X11BackendScaleTest, FaceFitsARoomSmallerThanItself) {
  UseGdkScale("2");
  ScaleClient client;
  const xcb_window_t window = Open(client);
  ASSERT_NE(window, 0u);
  struct Case {
    int width, height;  // the room given
    ScreenScale told;
    Rect face;  // where the face shows in the room
  };
  const Case cases[] = {
      {200, 120, {4, 3}, {0, 20, 200, 100}},  // the width is the tighter side
      {300, 60, {1, 1}, {75, 0, 225, 60}},    // the height is
      {100, 200, {2, 3}, {0, 80, 100, 120}},  // narrower, though taller
      {600, 300, {2, 1}, {0, 0, 300, 120}},   // more room: the face at its size
  };
  for (const Case& c : cases) {
    const std::uint32_t size[] = {static_cast<std::uint32_t>(c.width),
                                  static_cast<std::uint32_t>(c.height)};
    xcb_configure_window(observer_->c(), window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         size);
    std::free(
        xcb_get_input_focus_reply(observer_->c(), xcb_get_input_focus(observer_->c()), nullptr));
    // Damage still waiting from before the change, as an Expose read just before it leaves:
    // it is painted where the face is now, never beyond it.
    backend_->InvalidateRect({0, 0, 600, 300});
    const auto shown = [&](const Bitmap32& shot) {
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
          const bool in_face =
              x >= c.face.left && x < c.face.right && y >= c.face.top && y < c.face.bottom;
          if (!(shot.GetRgb(x, y) == (in_face ? ScaleClient::kColor : Rgb{0, 0, 0}))) return false;
        }
      return true;
    };
    bool done = false;
    RunUntil([&] {
      const Bitmap32 shot = observer_->Capture(window, c.width, c.height);
      return done = !shot.Empty() && shown(shot) && !client.told.empty() &&
                    client.told.back() == c.told;
    });
    EXPECT_TRUE(done) << "room " << c.width << " x " << c.height << ": not told "
                      << c.told.Numerator() << "/" << c.told.Denominator()
                      << " with the face only at " << c.face.left << ", " << c.face.top;
  }
  EXPECT_EQ(Size(window), "600 x 300, min 300 x 120, max 300 x 120") << "the hints changed";
}

}  // namespace

// The relay of the tests between the backend and the server, passing everything at once but
// 20 ms late each way, so that what the backend sends together arrives as one turn; it counts
// the backend's turns (see throttle_relay.cpp).
class CountingRelay {
 public:
  explicit CountingRelay(const std::string& server_display) {
    char dir[] = "/tmp/zegar-relay-XXXXXX";
    if (mkdtemp(dir) == nullptr) return;
    dir_ = dir;
    counts_ = dir_ + "/counts";
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      const std::string target = "/tmp/.X11-unix/X" + server_display.substr(1);
      execl(ZEGAR_THROTTLE_RELAY, "throttle_relay", "0", target.c_str(), "1000000000", "20",
            counts_.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char port[16] = {};
    std::size_t got = 0;
    while (got < sizeof port - 1 && read(fds[0], port + got, 1) == 1 && port[got] != '\n') ++got;
    close(fds[0]);
    if (got > 0) display_ = "127.0.0.1:" + std::to_string(std::atoi(port) - 6000);
  }
  CountingRelay(const CountingRelay&) = delete;
  CountingRelay& operator=(const CountingRelay&) = delete;
  ~CountingRelay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (!dir_.empty()) {
      std::remove(counts_.c_str());
      rmdir(dir_.c_str());
    }
  }
  // Empty when it did not start.
  const std::string& Display() const { return display_; }

  // The client's turns so far: its first requests after the connection's setup, and one more
  // each time it sent again after an answer had come back; -1 when the relay does not say.
  int Turns() {
    std::remove(counts_.c_str());
    kill(pid_, SIGUSR1);
    for (int i = 0; i < 250; ++i) {
      std::ifstream in(counts_);
      std::string key;
      long value = 0;
      while (in >> key >> value)
        if (key == "turns") return static_cast<int>(value);
      usleep(20'000);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  std::string dir_, counts_, display_;
};

// Start-up asks the server only what it needs, with the questions that need no other answer
// sent together: at most 3 round trips before the window is mapped, with or without a settings
// manager (whose settings can be asked for only once its window is known). The first turn is
// the first request; the requests that make the window go out with the map, after the turns
// counted here.
TEST_F(X11BackendScaleTest, StartsWithAtMostThreeRoundTrips) {
  for (const bool manager : {false, true}) {
    SCOPED_TRACE(manager ? "with a settings manager" : "without a settings manager");
    if (manager) StartManager(Settings({{"Gdk/WindowScalingFactor", 2}}));
    CountingRelay relay(server_->Display());
    ASSERT_FALSE(relay.Display().empty()) << "the relay did not start";
    setenv("DISPLAY", relay.Display().c_str(), 1);
    delivery_.reset();
    backend_ = CreateX11Backend(std::nullopt);
    delivery_ = std::make_unique<EventDelivery>(*backend_);
    backend_->Initialize(*delivery_);
    ScaleClient client;
    backend_->CreateMainWindow({"counted", kWidth, kHeight, {0, 0, 0}, true}, client);
    EXPECT_EQ(backend_->PrimaryScreen(), (Rect{0, 0, 1280, 1024}));
    EXPECT_EQ(client.told, std::vector<ScreenScale>{manager ? ScreenScale(2, 1) : ScreenScale()});
    // The first request's turn and one per round trip.
    EXPECT_LE(relay.Turns(), 1 + 3);
    backend_->ShowMainWindow(std::nullopt);
    xcb_window_t window = 0;
    RunUntil([&] {
      if (window == 0) window = observer_->WindowNamed("counted");
      return window != 0 && observer_->Viewable(window);
    });
    EXPECT_NE(window, 0u) << "the window was not shown";
    delivery_.reset();
    backend_.reset();
    setenv("DISPLAY", server_->Display().c_str(), 1);
  }
}

// The icon: every size, once the window shows its face; a local server takes them all at once,
// even while the machine is so busy that the server answers late (here: stopped for a quarter
// of a second at a time while the face and the icon go).
TEST_F(X11BackendTest, IconFollowsTheFaceWithAllSizes) {
  ExpectIconAfterFace(false);
}

TEST_F(X11BackendTest, IconFollowsTheFaceWithAllSizesThoughTheServerIsBusy) {
  ExpectIconAfterFace(true);
}

void X11BackendTest::ExpectIconAfterFace(bool busy) {
  std::vector<Bitmap32> images;
  for (const int side : {256, 128, 64, 48, 32, 16}) {
    Bitmap32& image = images.emplace_back(side, side);
    FillRect(image, {0, 0, side, side}, {static_cast<std::uint8_t>(side - 1), 0, 0});
  }
  backend_->SetApplicationIcon(images);
  TestClient client(120, 80);
  FillRect(client.surface, {0, 0, 120, 80}, {30, 60, 90});
  WindowLayout layout;
  layout.caption = busy ? "busy icon" : "icon";
  layout.client_width = 120;
  layout.client_height = 80;
  layout.dialog_frame = true;
  client.backend = backend_.get();
  backend_->CreateMainWindow(layout, client);
  backend_->ShowMainWindow(std::nullopt);
  pid_t stopper = -1;
  if (busy) {
    stopper = fork();
    if (stopper == 0) {
      for (int i = 0; i < 12; ++i) {
        kill(server_->Pid(), SIGSTOP);
        usleep(250'000);
        kill(server_->Pid(), SIGCONT);
        usleep(100'000);
      }
      _exit(0);
    }
  }
  xcb_connection_t* c = observer_->c();
  auto* atom_reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 12, "_NET_WM_ICON"), nullptr);
  ASSERT_NE(atom_reply, nullptr);
  const xcb_atom_t icon_atom = atom_reply->atom;
  std::free(atom_reply);
  // The sizes in the property, in its order.
  const auto sizes = [&](xcb_window_t window) {
    std::vector<int> found;
    auto* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, icon_atom, XCB_ATOM_CARDINAL, 0, 1 << 20), nullptr);
    if (r == nullptr) return found;
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
    const std::size_t n = static_cast<std::size_t>(xcb_get_property_value_length(r)) / 4;
    for (std::size_t i = 0; i + 2 <= n; i += 2 + std::size_t{v[i]} * v[i + 1])
      found.push_back(static_cast<int>(v[i]));
    std::free(r);
    return found;
  };
  xcb_window_t window = 0;
  bool face_first = true;
  std::vector<int> got;
  // Looked at as a clock ticks, once a second: where the link is timed slow, the images wait for
  // room between ticks, and a 10 ms timer would leave none.
  RunUntil(
      [&] {
        if (window == 0) window = observer_->WindowNamed(layout.caption);
        if (window == 0) return false;
        got = sizes(window);
        // Whatever of the icon has come, the face had come before it.
        if (!got.empty() && face_first && !(observer_->Capture(window, 120, 80) == client.surface))
          face_first = false;
        return got.size() >= 6;
      },
      1000);
  if (stopper > 0) {
    kill(stopper, SIGKILL);
    waitpid(stopper, nullptr, 0);
    kill(server_->Pid(), SIGCONT);
  }
  EXPECT_TRUE(face_first) << "the icon came before the face";
  EXPECT_EQ(got, (std::vector<int>{16, 32, 48, 64, 128, 256}));
}
