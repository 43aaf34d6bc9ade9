// The Wayland backend against a real compositor: a headless Weston of its own for each test,
// read back through Weston's screenshooter; the requests the backend sent are read from the
// client's own protocol log (WAYLAND_DEBUG=client). The close button is clicked on a Weston
// that runs on an Xvfb, where xdotool can drive its pointer.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/delivery.h"
#include "platform/errors.h"
#include "platform/wayland/wayland_backend.h"
#include "tests/e2e/weston_server.h"
#include "tests/e2e/weston_shot.h"
#include "tests/e2e/xvfb_server.h"
#include "tests/support/resample_picture.h"

namespace {

namespace fs = std::filesystem;

// A client like the clock: cells showing held pictures on a plain ground.
class CellClient : public WindowClient {
 public:
  struct Cell {
    Rect rect;
    PictureId picture = 0;
  };
  // In device pixels: at another scale than 1 each cell shows the picture made for it.
  void PaintArea(const Rect& area, Canvas& canvas) override {
    if (on_paint) on_paint(area);
    canvas.FillRect(area, ground);
    for (const Cell& cell : cells) {
      const bool scaled = scale != ScreenScale();
      const Rect rect = scaled ? DeviceRect(cell.rect, scale) : cell.rect;
      const PictureId picture = scaled ? at_scale.at(cell.picture) : cell.picture;
      const Rect part = rect.Intersect(area);
      if (!part.Empty())
        canvas.DrawPicture(picture, part.Offset(-rect.left, -rect.top), {part.left, part.top});
    }
  }
  void ScaleChanged(ScreenScale s) override { scale = s; }
  ScreenScale scale;
  std::map<PictureId, PictureId> at_scale;  // each picture's copy at `scale`
  void CloseRequested() override {
    ++closes;
    if (on_close) on_close();
  }

  int width = 0, height = 0;
  Rgb ground{0, 0, 0};
  std::vector<Cell> cells;
  int closes = 0;
  std::function<void()> on_close;
  std::function<void(const Rect&)> on_paint;  // runs first; may change the cells
};

// A picture in which every pixel differs from its neighbours and from black.
Bitmap32 Pattern(int width, int height, int seed) {
  Bitmap32 b(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      b.SetPixel(x, y,
                 {static_cast<std::uint8_t>(40 + (x * 7 + seed * 50) % 200),
                  static_cast<std::uint8_t>(40 + (y * 5 + seed * 30) % 200),
                  static_cast<std::uint8_t>(40 + ((x + y) * 3 + seed * 70) % 200)});
  return b;
}

// The protocol log lines that contain `text`.
std::vector<std::string> Lines(const std::string& log, const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    if (line.find(text) != std::string::npos) out.push_back(line);
  return out;
}

// The arguments of a logged request or event: what stands between the parentheses.
std::string Arguments(const std::string& line) {
  const auto open = line.find('('), close = line.rfind(')');
  return open == std::string::npos || close == std::string::npos
             ? std::string()
             : line.substr(open + 1, close - open - 1);
}

// The object named before the dot of a logged message, e.g. "wl_buffer@31".
std::string Target(const std::string& line) {
  const auto at = line.find('@');
  auto start = line.rfind(' ', at);
  const auto dot = line.find('.', at);
  return line.substr(start + 1, dot - start - 1);
}

class WaylandBackendTest : public testing::Test {
 protected:
  // Starts Weston with the backend arguments given and connects a backend to it, logging its
  // protocol into `log_` when `log_protocol`.
  void Start(std::vector<std::string> weston_args, bool log_protocol,
             const std::string& x_display = {}) {
    Connect(std::move(weston_args), log_protocol, x_display);
    Initialize();
  }
  void Initialize() {
    if (backend_ == nullptr) return;
    delivery_ = std::make_unique<EventDelivery>(*backend_);
    backend_->Initialize(*delivery_);
  }
  void Connect(std::vector<std::string> weston_args, bool log_protocol,
               const std::string& x_display = {}) {
    weston_ = std::make_unique<Weston>(std::move(weston_args), x_display);
    ASSERT_TRUE(weston_->Ready()) << "Weston did not start:\n" << weston_->Log();
    ConnectTo(weston_->Socket(), log_protocol);
  }
  // Connects a backend to the compositor listening at `socket`.
  void ConnectTo(const std::string& socket, bool log_protocol) {
    setenv("WAYLAND_DISPLAY", socket.c_str(), 1);
    if (log_protocol) {
      setenv("WAYLAND_DEBUG", "client", 1);
      testing::internal::CaptureStderr();
      capturing_ = true;
    }
    backend_ = ConnectWayland();
    unsetenv("WAYLAND_DEBUG");
    ASSERT_NE(backend_, nullptr);
  }
  void TearDown() override {
    backend_.reset();
    if (capturing_) testing::internal::GetCapturedStderr();
    weston_.reset();
  }
  // The log with objects written "wl_buffer@31" whatever the libwayland (1.23 writes "#31").
  std::string StopLog() {
    backend_.reset();  // every request sent and logged
    capturing_ = false;
    static const std::regex kObject("([a-z0-9_])#([0-9])");
    return std::regex_replace(testing::internal::GetCapturedStderr(), kObject, "$1@$2");
  }

  // Three cells: two side by side and one that reaches past the bottom edge, as the clock's
  // pictures do; a window 150 high shows the first two whole.
  void Open(CellClient& client, const std::string& title, int height = 149) {
    client.width = 300;
    client.height = height;
    client.ground = {0, 0, 0};
    // Kept here as long as the window system holds them, as the layer keeps its pictures.
    for (int i = 0; i < 4; ++i)
      pictures_.push_back(backend_->AddPicture(kept_.emplace_back(Pattern(80, 150, i))));
    client.cells = {{{20, 0, 100, 150}, pictures_[0]},
                    {{100, 0, 180, 150}, pictures_[1]},
                    {{200, 20, 280, 170}, pictures_[2]}};
    WindowLayout layout;
    layout.caption = title;
    layout.client_width = client.width;
    layout.client_height = client.height;
    layout.color = client.ground;
    layout.dialog_frame = true;
    backend_->CreateMainWindow(layout, client);
    backend_->ShowMainWindow(Point{10, 10});
  }

  // What the client area should show, at scale `n`.
  static Bitmap32 Expected(const CellClient& client, const std::vector<Bitmap32>& pictures,
                           const std::vector<int>& shown, int n) {
    Bitmap32 face(client.width, client.height);
    for (std::size_t i = 0; i < client.cells.size(); ++i)
      face.Blit(pictures[static_cast<std::size_t>(shown[i])], client.cells[i].rect.left,
                client.cells[i].rect.top);
    return n == 1 ? face : ReliableRows(ScalePixels(face, n), n);
  }

  // Runs the loop a little at a time until the screen shows `want`; where it shows it.
  std::optional<Point> RunUntilShown(const Bitmap32& want) {
    const double deadline = Seconds() + 10;
    while (Seconds() < deadline) {
      RunFor(100);
      if (auto at = FindPicture(weston_->Screenshot(), want)) return at;
    }
    return std::nullopt;
  }

  // A window as large as the output (so that it covers ours), shown and closed again.
  void CoverAndUncover() {
    const pid_t cover = Spawn({"weston-fullscreen", "-w", "1024", "-h", "400"},
                              {"WAYLAND_DISPLAY=" + weston_->Socket(), "WAYLAND_DEBUG"}, {},
                              weston_->Dir() + "/cover.log");
    RunFor(1000);
    kill(cover, SIGTERM);
    WaitExit(cover);
    RunFor(200);
  }

  void RunFor(int ms) {
    const int id = backend_->StartTimer(ms, [this] { backend_->Quit(); });
    backend_->Run();
    backend_->StopTimer(id);
  }

  std::unique_ptr<Weston> weston_;
  std::list<Bitmap32> kept_;  // outlives the backend that draws from it
  std::unique_ptr<Backend> backend_;
  std::unique_ptr<EventDelivery> delivery_;
  std::vector<PictureId> pictures_;
  bool capturing_ = false;
};

TEST(ConnectWaylandTest, NoCompositorGivesNoBackendAndNoOutput) {
  char dir[] = "/tmp/zegar-empty-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  unsetenv("WAYLAND_SOCKET");
  struct Case {
    const char* display;      // nullptr: unset
    const char* runtime_dir;  // nullptr: unset
  };
  const Case cases[] = {{nullptr, dir},
                        {"", dir},
                        {"zegar-nobody-listens", dir},
                        {"/nonexistent/wayland-0", dir},
                        {"zegar-nobody-listens", nullptr},
                        {"zegar-nobody-listens", "relative/dir"}};
  for (const Case& c : cases) {
    if (c.display == nullptr)
      unsetenv("WAYLAND_DISPLAY");
    else
      setenv("WAYLAND_DISPLAY", c.display, 1);
    if (c.runtime_dir == nullptr)
      unsetenv("XDG_RUNTIME_DIR");
    else
      setenv("XDG_RUNTIME_DIR", c.runtime_dir, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ConnectWayland(), nullptr)
        << "WAYLAND_DISPLAY=" << (c.display ? c.display : "(unset)")
        << " XDG_RUNTIME_DIR=" << (c.runtime_dir ? c.runtime_dir : "(unset)");
    // Silent, so that the X11 fallback says all there is to say.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  rmdir(dir);
}

// A compositor with no desktop windows (Weston's fullscreen shell has no xdg_wm_base).
TEST_F(WaylandBackendTest, CompositorWithoutDesktopWindowsIsOneClearLine) {
  Connect({"--shell=fullscreen-shell.so", "--width=640", "--height=480"}, false);
  try {
    EventDelivery delivery(*backend_);
    backend_->Initialize(delivery);
    ADD_FAILURE() << "no error";
  } catch (const PlatformError& e) {
    EXPECT_EQ(std::string(e.what()), "the Wayland compositor \"" + weston_->Socket() +
                                         "\" offers no desktop windows (xdg_wm_base)");
  }
}

// The face pixel for pixel, a changed cell redrawn and damaged alone, the requests that make
// the window what it is, and buffers reused only after the compositor released them.
TEST_F(WaylandBackendTest, ShowsThePicturesAndDamagesOnlyTheChangedCell) {
  Start({"--width=1024", "--height=400"}, true);
  CellClient client;
  Open(client, "Zegar cyfrowy");
  std::vector<Bitmap32> pictures;
  for (int i = 0; i < 4; ++i) pictures.push_back(Pattern(80, 150, i));

  const auto at = RunUntilShown(Expected(client, pictures, {0, 1, 2}, 1));
  ASSERT_TRUE(at.has_value()) << "the window never showed its pictures";

  // Each round changes one cell, which stands on a subsurface of its own: the subsurface shows
  // another buffer, damaged whole and no wider (x, y, width, height).
  struct Round {
    std::size_t cell;
    int picture;
    const char* damage;
  };
  const Round rounds[] = {{1, 3, "0, 0, 80, 149"},
                          {0, 2, "0, 0, 80, 149"},
                          {2, 0, "0, 0, 80, 129"},
                          {1, 1, "0, 0, 80, 149"}};
  std::vector<int> shown = {0, 1, 2};
  for (const Round& round : rounds) {
    shown[round.cell] = round.picture;
    client.cells[round.cell].picture = pictures_[static_cast<std::size_t>(round.picture)];
    backend_->InvalidateRect(client.cells[round.cell].rect);
    const auto now = RunUntilShown(Expected(client, pictures, shown, 1));
    ASSERT_TRUE(now.has_value()) << "cell " << round.cell << ": the change never showed";
    EXPECT_EQ(*now, *at) << "the window moved";
  }
  // Weston recomposes only what was damaged, so a buffer that missed a change would show only
  // when the whole window is drawn again: after another window covered it and went.
  CoverAndUncover();
  EXPECT_EQ(RunUntilShown(Expected(client, pictures, shown, 1)), at)
      << "the window is not whole when drawn again";
  const std::string log = StopLog();

  auto request = [&](const std::string& name) {
    std::vector<std::string> args;
    for (const std::string& line : Lines(log, "-> xdg_toplevel@"))
      if (line.find("." + name + "(") != std::string::npos) args.push_back(Arguments(line));
    return args;
  };
  EXPECT_EQ(request("set_title"), std::vector<std::string>{"\"Zegar cyfrowy\""});
  EXPECT_EQ(request("set_app_id"), std::vector<std::string>{"\"io.github.zegar.Zegar\""});
  // The sizes include the decoration the plugin draws around the content, if any; equal, and
  // at least the content.
  const auto min = request("set_min_size"), max = request("set_max_size");
  ASSERT_FALSE(min.empty());
  ASSERT_FALSE(max.empty());
  EXPECT_EQ(min.back(), max.back());
  int w = 0, h = 0;
  ASSERT_EQ(std::sscanf(min.back().c_str(), "%d, %d", &w, &h), 2) << min.back();
  EXPECT_GE(w, 300);
  EXPECT_GE(h, 149);
  EXPECT_TRUE(Lines(log, ".set_maximized(").empty());
  EXPECT_TRUE(Lines(log, ".set_fullscreen(").empty());
  // xdg_wm_base as new as the compositor offers, up to the newest the backend knows (7), so
  // that it hears of tiled states; the backend binds it first.
  const auto offered = Lines(log, ".global("), bound = Lines(log, ".bind(");
  unsigned offered_version = 0, bound_version = 0;
  for (const std::string& line : offered)
    std::sscanf(line.c_str(), "%*[^\"]\"xdg_wm_base\", %u)", &offered_version);
  for (const std::string& line : bound)
    if (bound_version == 0)
      std::sscanf(line.c_str(), "%*[^\"]\"xdg_wm_base\", %u,", &bound_version);
  ASSERT_GT(offered_version, 0u);
  EXPECT_EQ(bound_version, std::min(offered_version, 7u));

  // Server-side decorations where the compositor offers them; otherwise the plugin's own,
  // drawn on subsurfaces.
  if (!Lines(log, "zxdg_decoration_manager_v1").empty()) {
    EXPECT_FALSE(Lines(log, ".set_mode(2)").empty()) << "server-side decoration not asked for";
  } else {
    EXPECT_FALSE(Lines(log, "-> wl_subcompositor@").empty()) << "no decoration drawn";
  }

  // Our surface is the one made the xdg surface; the decoration's are its subsurfaces.
  const auto roles = Lines(log, ".get_xdg_surface(");
  ASSERT_EQ(roles.size(), 1u);
  const std::string role_args = Arguments(roles.front());
  const std::string surface = role_args.substr(role_args.find(", ") + 2);
  std::vector<std::string> attaches, damages;
  std::map<std::string, bool> held;
  for (const std::string& line : Lines(log, "")) {
    if (line.find("-> " + surface + ".attach(") != std::string::npos) {
      const std::string args = Arguments(line);
      const std::string buffer = args.substr(0, args.find(','));
      EXPECT_FALSE(held[buffer]) << buffer << " attached again before its release";
      held[buffer] = true;
      attaches.push_back(buffer);
    } else if (line.find("-> " + surface + ".damage_buffer(") != std::string::npos) {
      damages.push_back(Arguments(line));
    } else if (line.find(".release()") != std::string::npos &&
               line.find("->") == std::string::npos) {
      held[Target(line)] = false;
    }
  }
  // The window's own surface shows the ground, given once; the cells' buffers the pictures.
  // Where the compositor offers viewports the ground is one pixel stretched over the window,
  // else a buffer of the window's size.
  EXPECT_EQ(attaches.size(), 1u);
  ASSERT_EQ(damages.size(), 1u);
  if (!Lines(log, ".get_viewport(").empty()) {
    EXPECT_EQ(damages.front(), "0, 0, 1, 1");
    EXPECT_EQ(Lines(log, ".set_destination(300, 149)").size(), 1u);
  } else {
    EXPECT_EQ(damages.front(), "0, 0, 300, 149");
  }
  std::vector<std::string> cell_damages;
  for (const std::string& line : Lines(log, ".damage_buffer(0, 0, 80, "))
    if (Target(line) != surface) cell_damages.push_back(Arguments(line));
  ASSERT_EQ(cell_damages.size(), 3 + std::size(rounds)) << "the first three cells, then a round's";
  for (std::size_t i = 0; i < std::size(rounds); ++i)
    EXPECT_EQ(cell_damages[3 + i], rounds[i].damage);
}

TEST_F(WaylandBackendTest, ScaleTwoDoublesEveryPixel) {
  Start({"--width=1024", "--height=400", "--scale=2"}, true);
  CellClient client;
  std::vector<Bitmap32> pictures;
  for (int i = 0; i < 4; ++i) pictures.push_back(Pattern(80, 150, i));
  Open(client, "scaled");
  // The layer's part: the pictures at the scale the backend names, made before the first paint.
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const Bitmap32& doubled = kept_.emplace_back(
        ResamplePicture(pictures[i].View(), {}, ScreenScale(2, 1), std::size_t{1} << 20).pixels);
    client.at_scale[pictures_[i]] = backend_->AddPicture(doubled);
  }
  EXPECT_TRUE(RunUntilShown(Expected(client, pictures, {0, 1, 2}, 2)).has_value())
      << "the pixel-doubled pictures never showed";
  client.cells[2].picture = pictures_[3];
  ASSERT_EQ(client.scale, ScreenScale(2, 1));
  backend_->InvalidateRect(DeviceRect(client.cells[2].rect, client.scale));
  EXPECT_TRUE(RunUntilShown(Expected(client, pictures, {0, 1, 3}, 2)).has_value())
      << "the changed cell never showed doubled";
  const std::string log = StopLog();
  // Our surface's requests; the decoration's surfaces set scales and damage of their own.
  const auto roles = Lines(log, ".get_xdg_surface(");
  ASSERT_EQ(roles.size(), 1u);
  const std::string role_args = Arguments(roles.front());
  const std::string surface = role_args.substr(role_args.find(", ") + 2);
  // The window's own surface: the ground's one pixel through a viewport where offered (its
  // size the window's, whatever the scale), else a buffer of twice the window's size.
  const auto scale = Lines(log, "-> " + surface + ".set_buffer_scale(");
  if (!Lines(log, ".get_viewport(").empty()) {
    EXPECT_TRUE(scale.empty() || Arguments(scale.back()) == "1");
    EXPECT_FALSE(Lines(log, ".set_destination(300, 149)").empty());
  } else {
    ASSERT_FALSE(scale.empty());
    EXPECT_EQ(Arguments(scale.back()), "2");
  }
  // The changed cell's subsurface, at the same buffer scale, damaged in buffer pixels.
  const auto damage = Lines(log, ".damage_buffer(0, 0, 160, 258)");
  ASSERT_FALSE(damage.empty()) << "the changed cell not damaged whole";
  const std::string cell = Target(damage.back());
  EXPECT_NE(cell, surface);
  const auto cell_scale = Lines(log, "-> " + cell + ".set_buffer_scale(");
  ASSERT_FALSE(cell_scale.empty());
  EXPECT_EQ(Arguments(cell_scale.back()), "2");
}

// At a whole scale a picture drawn whole stands in a subsurface of the window's own surface: a
// tick attaches the buffer made of it before to the changed cell and commits, drawing nothing
// and damaging no more than the cell. (The cell that reaches past the edge shows the part that
// fits, in a buffer of that size; it does not change here.) Each picture's buffer is also shown,
// from when it is made, by a surface of its own beneath the window's, which the ticks leave
// alone: Weston keeps a buffer while any surface shows it, so no tick's change of a cell's
// buffer is answered by a release, which would wake the clock.
class WaylandCellTest : public WaylandBackendTest {
 protected:
  void TicksAttachBuffersMadeBefore(int n) {
    std::vector<std::string> args = {"--width=1024", "--height=400"};
    if (n > 1) args.push_back("--scale=" + std::to_string(n));
    Start(args, true);
    CellClient client;
    Open(client, "cells", 150);
    std::vector<Bitmap32> pictures;
    for (int i = 0; i < 4; ++i) pictures.push_back(Pattern(80, 150, i));
    if (n > 1)
      for (std::size_t i = 0; i < pictures.size(); ++i) {
        const Bitmap32& scaled = kept_.emplace_back(
            ResamplePicture(pictures[i].View(), {}, ScreenScale(n, 1), std::size_t{1} << 20)
                .pixels);
        client.at_scale[pictures_[i]] = backend_->AddPicture(scaled);
      }
    std::vector<int> shown = {0, 1, 2};
    ASSERT_TRUE(RunUntilShown(Expected(client, pictures, shown, n)).has_value())
        << "the window never showed its pictures";
    auto change = [&](std::size_t cell, int picture) {
      shown[cell] = picture;
      client.cells[cell].picture = pictures_[static_cast<std::size_t>(picture)];
      const Rect& rect = client.cells[cell].rect;
      backend_->InvalidateRect(n == 1 ? rect : DeviceRect(rect, ScreenScale(n, 1)));
      return RunUntilShown(Expected(client, pictures, shown, n)).has_value();
    };
    // Each picture shown once, so that each has its buffer.
    ASSERT_TRUE(change(1, 3)) << "the fourth picture never showed";
    const char* const kTicks = "-- ticks --";
    std::fprintf(stderr, "%s\n", kTicks);
    const struct {
      std::size_t cell;
      int picture;
    } ticks[] = {{0, 3}, {1, 0}, {0, 1}, {1, 3}, {0, 0}};
    for (const auto& tick : ticks)
      ASSERT_TRUE(change(tick.cell, tick.picture))
          << "cell " << tick.cell << " never showed picture " << tick.picture;
    RunFor(1000);  // a release of the last tick's buffer would come within this
    const std::string log = StopLog();

    const auto roles = Lines(log, ".get_xdg_surface(");
    ASSERT_EQ(roles.size(), 1u);
    const std::string role_args = Arguments(roles.front());
    const std::string surface = role_args.substr(role_args.find(", ") + 2);
    const std::string size = ", " + std::to_string(80 * n) + ", " + std::to_string(150 * n) + ", ";
    std::set<std::string> children, picture_buffers, cells, cell_subsurfaces, keepers;
    std::map<std::string, std::string> subsurface_of, child_of;
    std::map<std::string, std::vector<std::string>> keepers_of;  // by buffer
    bool ticking = false;
    std::vector<std::string> tick_attaches;
    for (const std::string& line : Lines(log, "")) {
      if (line.find(kTicks) != std::string::npos) {
        ticking = true;
        continue;
      }
      if (line.find(" -> ") == std::string::npos) {  // events
        if (ticking && line.find(".release()") != std::string::npos) {
          EXPECT_FALSE(picture_buffers.contains(Target(line)))
              << "a picture's buffer released during the ticks: " << line;
        }
        continue;
      }
      const std::string args = Arguments(line);
      if (line.find(".place_below(" + surface + ")") != std::string::npos) {
        keepers.insert(child_of[Target(line)]);
        continue;
      }
      if (keepers.contains(Target(line))) {
        // (Destroyed with the backend at the end.)
        EXPECT_TRUE(!ticking || line.find(".destroy()") != std::string::npos)
            << "a keeper touched during the ticks: " << line;
        if (line.find(".attach(") != std::string::npos)
          keepers_of[args.substr(0, args.find(','))].push_back(Target(line));
        continue;
      }
      if (line.find(".get_subsurface(") != std::string::npos) {
        // new id wl_subsurface@A, wl_surface@B, wl_surface@P
        const auto first = args.find(", "), second = args.find(", ", first + 2);
        const std::string child = args.substr(first + 2, second - first - 2);
        if (args.substr(second + 2) == surface) {
          children.insert(child);
          subsurface_of[child] = args.substr(args.find("wl_subsurface@"), first - 7);
          child_of[subsurface_of[child]] = child;
        }
      } else if (line.find(".create_buffer(") != std::string::npos &&
                 args.find(size) != std::string::npos) {
        EXPECT_FALSE(ticking) << "a picture's buffer made during the ticks: " << line;
        picture_buffers.insert(args.substr(7, args.find(',') - 7));  // after "new id "
      } else if (line.find(".attach(") != std::string::npos) {
        const std::string target = Target(line), buffer = args.substr(0, args.find(','));
        if (children.contains(target) && picture_buffers.contains(buffer)) cells.insert(target);
        if (!ticking) continue;
        EXPECT_NE(target, surface) << "the window's own buffer attached during the ticks";
        if (cells.contains(target)) {
          EXPECT_TRUE(picture_buffers.contains(buffer)) << line;
          tick_attaches.push_back(buffer);
        }
      } else if (ticking && line.find(".damage_buffer(") != std::string::npos) {
        const std::string target = Target(line);
        EXPECT_NE(target, surface) << "the window's own buffer damaged during the ticks";
        if (cells.contains(target)) {
          EXPECT_EQ(args, "0, 0, " + std::to_string(80 * n) + ", " + std::to_string(150 * n));
        }
      } else if (ticking && line.find(".create_pool(") != std::string::npos) {
        ADD_FAILURE() << "memory made during the ticks: " << line;
      }
    }
    // Pictures 0, 1 and 3 stood whole in cells; 2 only in part.
    EXPECT_EQ(picture_buffers.size(), 3u) << "one buffer for each picture a cell showed";
    EXPECT_EQ(cells.size(), 2u) << "the two whole pictures stand in cells";
    EXPECT_EQ(tick_attaches.size(), std::size(ticks)) << "one attach for each tick";
    for (const std::string& buffer : picture_buffers)
      EXPECT_EQ(keepers_of[buffer].size(), 1u) << buffer << " is not kept by one surface";
    for (const std::string& cell : cells) {
      const std::string sync = "-> " + subsurface_of[cell] + ".set_sync(";
      EXPECT_FALSE(Lines(log, sync).empty()) << cell << " is not in sync mode";
      if (n > 1) {
        const auto scale = Lines(log, "-> " + cell + ".set_buffer_scale(");
        ASSERT_FALSE(scale.empty()) << cell;
        EXPECT_EQ(Arguments(scale.back()), std::to_string(n));
      }
    }
  }
};

TEST_F(WaylandCellTest, ATickAttachesABufferMadeBeforeToTheChangedCell) {
  TicksAttachBuffersMadeBefore(1);
}

TEST_F(WaylandCellTest, ATickAtScaleTwoAttachesABufferMadeBeforeToTheChangedCell) {
  TicksAttachBuffersMadeBefore(2);
}

// Draws into a picture of the client area, from the pictures the test keeps: what the window
// should show.
class PictureCanvas : public Canvas {
 public:
  PictureCanvas(Bitmap32& out, const std::map<PictureId, const Bitmap32*>& pictures)
      : out_(out), pictures_(pictures) {}
  void FillRect(const Rect& area, Rgb color) override {
    for (int y = area.top; y < area.bottom; ++y)
      for (int x = area.left; x < area.right; ++x) out_.SetPixel(x, y, color);
  }
  void DrawPicture(PictureId picture, const Rect& source, Point at) override {
    const Bitmap32& from = *pictures_.at(picture);
    for (int y = source.top; y < source.bottom; ++y)
      for (int x = source.left; x < source.right; ++x)
        out_.SetPixel(at.x + x - source.left, at.y + y - source.top, from.GetRgb(x, y));
  }

 private:
  Bitmap32& out_;
  const std::map<PictureId, const Bitmap32*>& pictures_;
};

// The layer's part at `scale`: each of the window's four pictures resampled and handed to the
// backend for the client to draw; returns the client area as it should show, width x height
// device pixels.
Bitmap32 HandOverAt(Backend& backend, std::list<Bitmap32>& kept,
                    const std::vector<PictureId>& pictures, CellClient& client, ScreenScale scale,
                    int width, int height, std::map<PictureId, const Bitmap32*>* handed = nullptr) {
  std::map<PictureId, const Bitmap32*> held;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const Bitmap32 picture = Pattern(80, 150, static_cast<int>(i));
    const Bitmap32& scaled =
        kept.emplace_back(ResamplePicture(picture.View(), {}, scale, std::size_t{1} << 20).pixels);
    client.at_scale[pictures[i]] = backend.AddPicture(scaled);
    held[client.at_scale[pictures[i]]] = &scaled;
  }
  CellClient painter = client;
  painter.scale = scale;
  Bitmap32 want(width, height);
  PictureCanvas canvas(want, held);
  painter.PaintArea({0, 0, width, height}, canvas);
  if (handed != nullptr) *handed = held;
  return want;
}

// A window the compositor makes smaller than its face (Weston's kiosk shell makes every window
// fullscreen, here on an output of 240x200): the whole face shrunk to fit (to 240/300), centred
// on the ground, in a buffer of the output's size. The kiosk shell shows windows only where
// there is a seat, so Weston runs on an Xvfb.
TEST_F(WaylandBackendTest, FullscreenSmallerThanTheFaceShowsAllOfItShrunk) {
  XvfbServer xvfb;
  ASSERT_FALSE(xvfb.Display().empty()) << "Xvfb did not start";
  Start({"--shell=kiosk-shell.so", "--width=240", "--height=200"}, true, xvfb.Display());
  CellClient client;
  Open(client, "small");
  const ScreenScale fit(4, 5);
  // The client area at 4/5: 240 x 119 (149 x 4/5 = 119.2), as the client paints it.
  const Bitmap32 want = HandOverAt(*backend_, kept_, pictures_, client, fit, 240, 119);

  const auto at = RunUntilShown(want);
  EXPECT_EQ(client.scale, fit);
  ASSERT_TRUE(at.has_value()) << "the face shrunk to fit never showed";
  EXPECT_EQ(*at, (Point{0, 40})) << "not centred";
  const std::string log = StopLog();
  const auto configures = Lines(log, "xdg_toplevel@");
  bool fullscreen_240x200 = false;
  for (const std::string& line : configures)
    if (line.find(".configure(240, 200, array") != std::string::npos) fullscreen_240x200 = true;
  EXPECT_TRUE(fullscreen_240x200) << "Weston did not configure the window to its output";
  const auto buffers = Lines(log, ".create_buffer(");
  ASSERT_FALSE(buffers.empty());
  EXPECT_NE(buffers.back().find(", 240, 200, 960, "), std::string::npos) << buffers.back();
}

// KWin nested in an Xvfb of its own, drawing with QPainter, its one output at `scale`; what it
// shows is read off the Xvfb. Not ready where kwin_wayland is not installed.
class NestedKWin {
 public:
  static constexpr const char* kInstalled = "/usr/bin/kwin_wayland";

  explicit NestedKWin(const std::string& scale) {
    if (access(kInstalled, X_OK) != 0 || xvfb_.Display().empty()) return;
    char dir[] = "/tmp/zegar-kwin-XXXXXX";
    if (mkdtemp(dir) == nullptr) return;
    dir_ = dir;
    socket_ = "zegar-kwin-" + std::to_string(getpid());
    // The installed binary carries file capabilities, which a sandbox that may not grant them
    // refuses to run; a copy carries none.
    // KWin 5 takes the output's scale from --scale, KWin 6 from its output configuration
    // (where a nested output, which has no EDID, is the one without).
    fs::create_directories(dir_ + "/config");
    std::ofstream(dir_ + "/config/kwinoutputconfig.json")
        << R"([{"name": "outputs", "data": [{"connectorName": "X11-1", "scale": )" << scale
        << R"(}]}, {"name": "setups", "data": [{"lidClosed": false, "outputs": [{"enabled": )"
        << R"(true, "outputIndex": 0, "position": {"x": 0, "y": 0}, "priority": 0}]}]}])";
    const std::string copy = dir_ + "/kwin_wayland";
    std::error_code error;
    if (!fs::copy_file(kInstalled, copy, error)) return;
    pid_ =
        Spawn({copy, "--x11-display", xvfb_.Display(), "--socket", socket_, "--width", "900",
               "--height", "600", "--scale", scale, "--no-lockscreen"},
              {"XDG_RUNTIME_DIR=" + dir_, "HOME=" + dir_, "XDG_CONFIG_HOME=" + dir_ + "/config",
               "KWIN_COMPOSE=Q", "DISPLAY=" + xvfb_.Display(), "WAYLAND_DISPLAY", "WAYLAND_SOCKET"},
              dir_, dir_ + "/kwin.log");
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    const double deadline = Seconds() + 30;
    while (Seconds() < deadline && !ready_) {
      if (wl_display* d = wl_display_connect(socket_.c_str())) {
        wl_display_disconnect(d);
        ready_ = true;
      }
      usleep(20'000);
    }
  }
  ~NestedKWin() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  NestedKWin(const NestedKWin&) = delete;
  NestedKWin& operator=(const NestedKWin&) = delete;

  bool Installed() const { return access(kInstalled, X_OK) == 0; }
  bool Ready() const { return ready_; }
  const std::string& Socket() const { return socket_; }
  std::string Log() const {
    std::ifstream in(dir_ + "/kwin.log");
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // The Xvfb's screen (depth 24, blue in the low byte); empty when it cannot be read.
  Bitmap32 Screenshot() const {
    xcb_connection_t* c = xcb_connect(xvfb_.Display().c_str(), nullptr);
    Bitmap32 shot;
    if (xcb_connection_has_error(c) == 0) {
      const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
      const int width = screen->width_in_pixels, height = screen->height_in_pixels;
      xcb_get_image_reply_t* image =
          xcb_get_image_reply(c,
                              xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                                            screen->width_in_pixels, screen->height_in_pixels, ~0u),
                              nullptr);
      if (image != nullptr && image->depth == 24 &&
          static_cast<std::size_t>(xcb_get_image_data_length(image)) ==
              static_cast<std::size_t>(width) * height * 4) {
        shot = Bitmap32(width, height);
        const std::uint8_t* p = xcb_get_image_data(image);
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < width; ++x, p += 4) shot.SetPixel(x, y, {p[2], p[1], p[0]});
      }
      std::free(image);
    }
    xcb_disconnect(c);
    return shot;
  }

 private:
  XvfbServer xvfb_{"1600x1024x24"};  // KWin 6 makes its window --scale times as large
  std::string dir_, socket_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

// Where the compositor says a fractional scale (KWin at 1.5): the client draws at 3/2 into
// buffers of 450x224 device pixels (300 x 149 x 3/2, 223.5 rounded up) at buffer scale 1,
// shown at 300x149 through the viewport, from the first frame on; the compositor shows those
// pixels as they are.
TEST_F(WaylandBackendTest, FractionalScaleDrawsDevicePixelsThroughTheViewport) {
  NestedKWin kwin("1.5");
  if (!kwin.Installed()) GTEST_SKIP() << "kwin_wayland is not installed (package kwin-wayland)";
  ASSERT_TRUE(kwin.Ready()) << "kwin_wayland did not start:\n" << kwin.Log();
  ConnectTo(kwin.Socket(), true);
  ASSERT_NE(backend_, nullptr);
  Initialize();

  CellClient client;
  Open(client, "fractional");
  const ScreenScale scale(3, 2);
  const Bitmap32 want = HandOverAt(*backend_, kept_, pictures_, client, scale, 450, 224);

  // KWin places the window at a logical position, which at 1.5 may fall on half a device
  // pixel; it then shows the buffer whole but for a row cut at its top or bottom edge.
  const Bitmap32 inner = ReliableRows(want, 2);
  std::optional<Point> at;
  const double deadline = Seconds() + 10;
  while (!at && Seconds() < deadline) {
    RunFor(100);
    at = FindPicture(kwin.Screenshot(), inner);
  }
  EXPECT_EQ(client.scale, scale);
  EXPECT_TRUE(at.has_value()) << "the face at 3/2 never showed";
  const std::string log = StopLog();

  EXPECT_FALSE(Lines(log, "wp_fractional_scale_v1@").empty());
  // The surface shown is the last one made a window: KWin 6 without a decoration plugin asks
  // the client to draw the frame, and the window starts again as libdecor's.
  const auto roles = Lines(log, ".get_xdg_surface(");
  ASSERT_FALSE(roles.empty());
  const std::string role_args = Arguments(roles.back());
  const std::string surface = role_args.substr(role_args.find(", ") + 2);
  EXPECT_TRUE(Lines(log, "-> " + surface + ".set_buffer_scale(").empty());
  // The cells have viewports of their own.
  const auto viewports = Lines(log, ".get_viewport(new id ");
  std::string viewport;
  for (const std::string& line : viewports) {
    const std::string viewport_args = Arguments(line);
    if (viewport_args.substr(viewport_args.find(", ") + 2) == surface)
      viewport = viewport_args.substr(7, viewport_args.find(',') - 7);
  }
  ASSERT_FALSE(viewport.empty()) << "no viewport for the window's surface " << surface;
  std::vector<std::string> destinations;
  for (const std::string& line : Lines(log, "-> " + viewport + ".set_destination("))
    destinations.push_back(Arguments(line));
  EXPECT_EQ(destinations, std::vector<std::string>{"300, 149"});
  // Every buffer attached, the first one too, is of 450 x 224, or the one pixel of the ground
  // beneath the cells.
  std::map<std::string, std::string> sizes;
  int attached = 0;
  for (const std::string& line : Lines(log, "")) {
    if (line.find(".create_buffer(new id ") != std::string::npos) {
      const std::string args = Arguments(line);
      const std::string id = args.substr(7, args.find(',') - 7);
      int offset = 0, width = 0, height = 0;
      std::sscanf(args.c_str() + args.find(',') + 1, "%d, %d, %d", &offset, &width, &height);
      sizes[id] = std::to_string(width) + "x" + std::to_string(height);
    } else if (line.find(".create_u32_rgba_buffer(new id ") != std::string::npos) {
      const std::string args = Arguments(line);
      sizes[args.substr(7, args.find(',') - 7)] = "1x1";
    } else if (line.find("-> " + surface + ".attach(") != std::string::npos) {
      const std::string args = Arguments(line);
      const std::string& size = sizes[args.substr(0, args.find(','))];
      EXPECT_TRUE(size == "450x224" || size == "1x1") << line;
      ++attached;
    }
  }
  EXPECT_GT(attached, 0);
}

// At 3/2 (KWin) a cell stands where logical and device pixels meet, its buffer composed of
// what the window draws there: once each picture has been seen in its cell, a tick attaches a
// buffer made before to the changed cells and commits them, makes no buffer or memory, damages
// no more than a cell and leaves the window's own surface alone; the face reads as it should.
TEST_F(WaylandCellTest, AFractionalTickAttachesBuffersMadeBeforeToTheChangedCells) {
  NestedKWin kwin("1.5");
  if (!kwin.Installed()) GTEST_SKIP() << "kwin_wayland is not installed (package kwin-wayland)";
  ASSERT_TRUE(kwin.Ready()) << "kwin_wayland did not start:\n" << kwin.Log();
  ConnectTo(kwin.Socket(), true);
  ASSERT_NE(backend_, nullptr);
  Initialize();
  CellClient client;
  Open(client, "fractional cells");
  const ScreenScale scale(3, 2);
  std::map<PictureId, const Bitmap32*> held;
  HandOverAt(*backend_, kept_, pictures_, client, scale, 450, 224, &held);
  auto shown = [&] {
    CellClient painter = client;
    painter.scale = scale;
    Bitmap32 want(450, 224);
    PictureCanvas canvas(want, held);
    painter.PaintArea({0, 0, 450, 224}, canvas);
    const Bitmap32 inner = ReliableRows(want, 2);
    const double deadline = Seconds() + 10;
    while (Seconds() < deadline) {
      RunFor(100);
      if (FindPicture(kwin.Screenshot(), inner)) return true;
    }
    return false;
  };
  ASSERT_TRUE(shown()) << "the face at 3/2 never showed";
  auto change = [&](std::size_t cell, int picture) {
    client.cells[cell].picture = pictures_[static_cast<std::size_t>(picture)];
    backend_->InvalidateRect(DeviceRect(client.cells[cell].rect, scale));
    return shown();
  };
  const struct {
    std::size_t cell;
    int picture;
  } ticks[] = {{0, 3}, {1, 0}, {0, 1}, {1, 3}, {0, 0}, {1, 1}};
  // Each picture seen in each cell first.
  for (const auto& tick : ticks)
    ASSERT_TRUE(change(tick.cell, tick.picture)) << "cell " << tick.cell << ": " << tick.picture;
  const char* const kTicks = "-- ticks --";
  std::fprintf(stderr, "%s\n", kTicks);
  for (const auto& tick : ticks)
    ASSERT_TRUE(change(tick.cell, tick.picture)) << "cell " << tick.cell << ": " << tick.picture;
  const std::string log = StopLog();

  const auto roles = Lines(log, ".get_xdg_surface(");
  ASSERT_FALSE(roles.empty());
  const std::string role_args = Arguments(roles.back());
  const std::string surface = role_args.substr(role_args.find(", ") + 2);
  std::set<std::string> children;
  std::map<std::string, std::pair<int, int>> sizes;  // of each buffer
  std::map<std::string, std::string> attached;       // to each cell, last
  bool ticking = false;
  int attaches = 0, commits = 0;
  for (const std::string& line : Lines(log, "")) {
    if (line.find(kTicks) != std::string::npos) {
      ticking = true;
      continue;
    }
    if (line.find(" -> ") == std::string::npos) continue;  // events
    const std::string args = Arguments(line), target = Target(line);
    if (line.find(".get_subsurface(") != std::string::npos) {
      const auto first = args.find(", "), second = args.find(", ", first + 2);
      if (args.substr(second + 2) == surface)
        children.insert(args.substr(first + 2, second - first - 2));
    } else if (line.find(".create_buffer(new id ") != std::string::npos) {
      EXPECT_FALSE(ticking) << "a buffer made during the ticks: " << line;
      int offset = 0, width = 0, height = 0;
      std::sscanf(args.c_str() + args.find(',') + 1, "%d, %d, %d", &offset, &width, &height);
      sizes[args.substr(7, args.find(',') - 7)] = {width, height};
    } else if (ticking && line.find(".create_pool(") != std::string::npos) {
      ADD_FAILURE() << "memory made during the ticks: " << line;
    } else if (line.find(".attach(") != std::string::npos) {
      if (children.contains(target)) attached[target] = args.substr(0, args.find(','));
      if (!ticking) continue;
      EXPECT_NE(target, surface) << "the window's own buffer attached during the ticks";
      if (children.contains(target)) ++attaches;
    } else if (ticking && line.find(".damage_buffer(") != std::string::npos) {
      EXPECT_NE(target, surface) << "the window's own buffer damaged during the ticks";
      if (!children.contains(target)) continue;
      int x = 0, y = 0, width = 0, height = 0;
      std::sscanf(args.c_str(), "%d, %d, %d, %d", &x, &y, &width, &height);
      const auto [cell_width, cell_height] = sizes[attached[target]];
      EXPECT_TRUE(x >= 0 && y >= 0 && x + width <= cell_width && y + height <= cell_height)
          << line << " on a cell of " << cell_width << "x" << cell_height;
    } else if (ticking && line.find(".commit(") != std::string::npos && children.contains(target)) {
      ++commits;
    }
  }
  EXPECT_GE(attaches, static_cast<int>(std::size(ticks))) << "a cell's attach for each tick";
  EXPECT_GE(commits, attaches) << "each cell's attach is committed";
}

// Painting one cell changes another, as a handler may: that change is painted too. Which
// areas a paint covers depends on which buffer the compositor has released, so cell 0 is
// changed until a paint covers it without cell 2.
TEST_F(WaylandBackendTest, AChangeMadeWhilePaintingIsPainted) {
  Start({"--width=1024", "--height=400"}, false);
  CellClient client;
  Open(client, "changed while painting");
  std::vector<Bitmap32> pictures;
  for (int i = 0; i < 4; ++i) pictures.push_back(Pattern(80, 150, i));
  ASSERT_TRUE(RunUntilShown(Expected(client, pictures, {0, 1, 2}, 1)).has_value())
      << "the window never showed its pictures";

  bool changed = false;
  client.on_paint = [&](const Rect& area) {
    if (changed || area.Intersect(client.cells[0].rect).Empty() ||
        !area.Intersect(client.cells[2].rect).Empty())
      return;
    changed = true;
    client.cells[2].picture = pictures_[3];
    backend_->InvalidateRect(client.cells[2].rect);
  };
  client.cells[0].picture = pictures_[2];
  for (int i = 0; i < 50 && !changed; ++i) {
    backend_->InvalidateRect(client.cells[0].rect);
    RunFor(100);
  }
  ASSERT_TRUE(changed) << "no paint covered cell 0 alone";
  EXPECT_TRUE(RunUntilShown(Expected(client, pictures, {2, 1, 3}, 1)).has_value())
      << "the change made while painting never showed";
}

// A paint that draws more than the ground beside the cells (here a ground of another colour
// than the window's) shows whole, whether the window's surface showed the ground stretched or a
// buffer before; and the cells change as before once it does.
TEST_F(WaylandBackendTest, MoreThanTheGroundBesideTheCellsShowsWhole) {
  Start({"--width=1024", "--height=400"}, false);
  CellClient client;
  Open(client, "more than ground");
  std::vector<Bitmap32> pictures;
  for (int i = 0; i < 4; ++i) pictures.push_back(Pattern(80, 150, i));
  ASSERT_TRUE(RunUntilShown(Expected(client, pictures, {0, 1, 2}, 1)).has_value())
      << "the window never showed its pictures";
  auto expected = [&](const std::vector<int>& shown) {
    Bitmap32 face(client.width, client.height);
    for (int y = 0; y < client.height; ++y)
      for (int x = 0; x < client.width; ++x) face.SetPixel(x, y, client.ground);
    for (std::size_t i = 0; i < client.cells.size(); ++i)
      face.Blit(pictures[static_cast<std::size_t>(shown[i])], client.cells[i].rect.left,
                client.cells[i].rect.top);
    return face;
  };
  client.ground = {200, 30, 40};
  backend_->InvalidateRect({0, 0, client.width, client.height});
  EXPECT_TRUE(RunUntilShown(expected({0, 1, 2})).has_value()) << "the new ground never showed";
  client.cells[1].picture = pictures_[3];
  backend_->InvalidateRect(client.cells[1].rect);
  EXPECT_TRUE(RunUntilShown(expected({0, 3, 2})).has_value()) << "the changed cell never showed";
}

TEST_F(WaylandBackendTest, LostCompositorEndsTheLoopWithOneLine) {
  Start({"--width=1024", "--height=400"}, false);
  CellClient client;
  Open(client, "lost");
  RunFor(300);
  double killed_at = 0;
  const int id = backend_->StartTimer(50, [&] {
    if (killed_at == 0) {
      weston_->Kill(SIGKILL);
      killed_at = Seconds();
    }
  });
  std::string message;
  try {
    backend_->Run();
    ADD_FAILURE() << "the loop ended without an error";
  } catch (const PlatformError& e) {
    message = e.what();
  }
  const double took = Seconds() - killed_at;
  backend_->StopTimer(id);
  // A figure, not a limit: the loop wakes on the hang-up itself rather than at the next tick.
  RecordProperty("ms_from_kill_to_error", static_cast<int>(took * 1000));
  std::printf("the loop ended %.0f ms after the compositor was killed\n", took * 1000);
  EXPECT_EQ(message, "connection to the Wayland compositor \"" + weston_->Socket() + "\" lost");
}

// The plugin's buttons, clicked with the pointer of a Weston on an Xvfb: maximise does
// nothing, close asks the client.
// libdecor loads its plugins from this directory when the variable names one.
class CairoFrame {
 public:
  CairoFrame() {
    std::filesystem::create_directories(dir_);
    std::filesystem::create_symlink(ZEGAR_LIBDECOR_PLUGIN_DIR "/libdecor-cairo.so",
                                    dir_ / "libdecor-cairo.so");
    setenv("LIBDECOR_PLUGIN_DIR", dir_.c_str(), 1);
  }
  ~CairoFrame() {
    unsetenv("LIBDECOR_PLUGIN_DIR");
    std::filesystem::remove_all(dir_);
  }

 private:
  std::filesystem::path dir_ =
      std::filesystem::temp_directory_path() / ("zegar-cairo-plugin-" + std::to_string(getpid()));
};

// The buttons where the cairo plugin draws them, whichever plugin libdecor would pick (the GTK
// plugin's frame is tested end to end).
TEST_F(WaylandBackendTest, CloseButtonAsksTheClientAndMaximiseDoesNothing) {
  CairoFrame cairo;
  XvfbServer xvfb;
  ASSERT_FALSE(xvfb.Display().empty()) << "Xvfb did not start";
  Start({"--width=1024", "--height=400"}, true, xvfb.Display());
  CellClient client;
  Open(client, "buttons");
  client.on_close = [this] { backend_->Quit(); };
  std::vector<Bitmap32> pictures;
  for (int i = 0; i < 4; ++i) pictures.push_back(Pattern(80, 150, i));
  const Bitmap32 face = Expected(client, pictures, {0, 1, 2}, 1);
  const auto at = RunUntilShown(face);
  ASSERT_TRUE(at.has_value()) << "the window never showed its pictures";

  // Weston's X window is the only one on that display, at its top-left corner. The pointer
  // goes to a corner afterwards, so that its sprite hides nothing of the window.
  auto click = [&](int x, int y) {
    const pid_t pid = Spawn({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep",
                             "0.2", "click", "1", "sleep", "0.2", "mousemove", "1020", "396"},
                            {"DISPLAY=" + xvfb.Display()}, {}, {});
    return WaitExit(pid);
  };
  // The title bar lies above the content, its buttons at the right: minimise, maximise, close.
  const int bar = at->y - 12, right = at->x + client.width;
  ASSERT_EQ(click(right - 48, bar), 0) << "xdotool failed";
  RunFor(500);
  EXPECT_EQ(RunUntilShown(face), at) << "the window changed after maximise was clicked";
  EXPECT_EQ(client.closes, 0);

  ASSERT_EQ(click(right - 16, bar), 0) << "xdotool failed";
  int left = 300;
  const int id = backend_->StartTimer(10, [&] {
    if (--left == 0) backend_->Quit();
  });
  backend_->Run();
  backend_->StopTimer(id);
  EXPECT_EQ(client.closes, 1) << "the close button did not reach the client";

  const std::string log = StopLog();
  EXPECT_TRUE(Lines(log, ".set_maximized(").empty()) << "maximise was asked for";
}

}  // namespace
