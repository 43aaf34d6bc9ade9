// What every backend does with the handlers it runs and with what the window system refuses,
// the same on the null backend, on X11 (an Xvfb of its own) and on Wayland (a headless Weston of
// its own): each case runs the backend's loop with the application's delivery point and checks
// how it ends.
#include <dlfcn.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/delivery.h"
#include "platform/errors.h"
#include "platform/null/null_backend.h"
#include "platform/wayland/wayland_backend.h"
#include "platform/x11/x11_backend.h"
#include "tests/e2e/weston_server.h"
#include "tests/e2e/xvfb_server.h"

// A failing allocator the test switches on: the next allocation fails, once.
namespace {
bool fail_next_allocation = false;
}  // namespace

// Replacements of every global allocation function a test can meet (GoogleTest itself uses the
// nothrow form): memory from any of them goes back through any delete, so none may be left to
// the sanitizer's own allocator.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
void* Allocate(std::size_t size, std::size_t alignment) {
  if (fail_next_allocation) {
    fail_next_allocation = false;
    throw std::bad_alloc();
  }
  if (size == 0) size = 1;
  void* p = alignment <= alignof(std::max_align_t)
                ? std::malloc(size)
                : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* AllocateOrNull(std::size_t size, std::size_t alignment) noexcept {
  try {
    return Allocate(size, alignment);
  } catch (...) {
    return nullptr;
  }
}
constexpr std::size_t kPlain = alignof(std::max_align_t);
}  // namespace

void* operator new(std::size_t n) {
  return Allocate(n, kPlain);
}
void* operator new[](std::size_t n) {
  return Allocate(n, kPlain);
}
void* operator new(std::size_t n, std::align_val_t a) {
  return Allocate(n, std::size_t(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return Allocate(n, std::size_t(a));
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return AllocateOrNull(n, kPlain);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return AllocateOrNull(n, kPlain);
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return AllocateOrNull(n, std::size_t(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return AllocateOrNull(n, std::size_t(a));
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

// The window system refusing what the test says, in front of the C library's and XCB's own
// functions (the backends are linked into this program, so their calls come here first).
namespace {
bool refuse_timer_settings = false;  // every timer setting fails from now on
bool refuse_next_fill = false;       // the next rectangle fill names no graphics context
template <class Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" int timerfd_settime(int fd, int flags, const itimerspec* value,
                               itimerspec* old) noexcept {
  if (refuse_timer_settings) {
    errno = ENOMEM;
    return -1;
  }
  static const auto next =
      Next<int (*)(int, int, const itimerspec*, itimerspec*)>("timerfd_settime");
  return next(fd, flags, value, old);
}

extern "C" xcb_void_cookie_t xcb_poly_fill_rectangle(xcb_connection_t* c, xcb_drawable_t drawable,
                                                     xcb_gcontext_t gc, uint32_t count,
                                                     const xcb_rectangle_t* rectangles) {
  if (refuse_next_fill) {
    refuse_next_fill = false;
    gc = 0;  // the server answers BadGC
  }
  static const auto next =
      Next<xcb_void_cookie_t (*)(xcb_connection_t*, xcb_drawable_t, xcb_gcontext_t, uint32_t,
                                 const xcb_rectangle_t*)>("xcb_poly_fill_rectangle");
  return next(c, drawable, gc, count, rectangles);
}

namespace {

// The lines a real backend reported, read from what it wrote on stderr.
std::vector<std::string> ReportedLines(const std::string& err) {
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("zegar: ", 0) == 0) lines.push_back(line.substr(7));
  return lines;
}

struct NullSystem {
  std::unique_ptr<Backend> Make() { return std::make_unique<NullBackend>(); }
  void BeginReports() {}
  std::vector<std::string> Reports(Backend& backend) {
    return static_cast<NullBackend&>(backend).errors;
  }
  void RefuseTimers(Backend& backend) { static_cast<NullBackend&>(backend).refuse_timers = true; }
  // The error the window system answers a request of the next paint with; empty where it has
  // no requests to refuse.
  std::string RefuseNextPaint() { return {}; }
};

// The timers of the Linux backends.
struct PosixTimers {
  void RefuseTimers(Backend&) { refuse_timer_settings = true; }
  ~PosixTimers() { refuse_timer_settings = false; }
};

struct X11System : PosixTimers {
  static XvfbServer& Server() {
    static XvfbServer server("1024x768x24");
    return server;
  }
  std::unique_ptr<Backend> Make() {
    if (Server().Display().empty()) return nullptr;
    setenv("DISPLAY", Server().Display().c_str(), 1);
    return CreateX11Backend();
  }
  void BeginReports() { testing::internal::CaptureStderr(); }
  std::vector<std::string> Reports(Backend&) {
    return ReportedLines(testing::internal::GetCapturedStderr());
  }
  std::string RefuseNextPaint() {
    refuse_next_fill = true;
    return "the X server of display \"" + Server().Display() +
           "\" refused a request: BadGC (X error 13 on request 70.0)";
  }
  ~X11System() { refuse_next_fill = false; }
};

struct WaylandSystem : PosixTimers {
  static Weston& Server() {
    static Weston weston({"--width=1024", "--height=400"});
    return weston;
  }
  std::unique_ptr<Backend> Make() {
    if (!Server().Ready()) return nullptr;
    setenv("XDG_RUNTIME_DIR", Server().Dir().c_str(), 1);
    setenv("WAYLAND_DISPLAY", Server().Socket().c_str(), 1);
    return ConnectWayland();
  }
  void BeginReports() { testing::internal::CaptureStderr(); }
  std::vector<std::string> Reports(Backend&) {
    return ReportedLines(testing::internal::GetCapturedStderr());
  }
  // The compositor ends the connection on a protocol error whatever the client does; nothing
  // here makes the backend send a faulty request.
  std::string RefuseNextPaint() { return {}; }
};

// Paints a plain ground; `on_paint` runs first and may throw.
class PlainClient : public WindowClient {
 public:
  void PaintArea(const TRect& area, Canvas& canvas) override {
    ++paints;
    if (on_paint) on_paint(canvas);
    canvas.FillRect(area, {0, 0, 0});
  }
  void CloseRequested() override {}
  int paints = 0;
  std::function<void(Canvas&)> on_paint;
};

template <class System>
class BackendContract : public testing::Test {
 protected:
  void SetUp() override {
    backend_ = system_.Make();
    ASSERT_NE(backend_, nullptr) << "the window system did not start";
    delivery_ = std::make_unique<EventDelivery>(*backend_);
    backend_->Initialize(*delivery_);
  }

  void OpenWindow() {
    WindowLayout layout;
    layout.caption = "contract";
    layout.client_width = 200;
    layout.client_height = 100;
    layout.dialog_frame = true;
    backend_->CreateMainWindow(layout, client_);
    backend_->ShowMainWindow(std::nullopt);
  }

  // Runs the loop with the reports gathered; a short timer stops it after a few seconds at
  // most, so that a fault shows as a failed expectation, not a hung test. What Run throws is
  // kept in `ended_by_`.
  std::vector<std::string> RunReporting() {
    system_.BeginReports();
    int left = 1000;
    const int guard = backend_->StartTimer(10, [&] {
      if (--left == 0) backend_->Quit();
    });
    try {
      backend_->Run();
    } catch (...) {
      ended_by_ = std::current_exception();
    }
    backend_->StopTimer(guard);
    gave_up_ = left <= 0;
    return system_.Reports(*backend_);
  }

  // The text of what Run threw; empty where it returned.
  std::string EndedBy() const {
    if (!ended_by_) return {};
    try {
      std::rethrow_exception(ended_by_);
    } catch (const std::exception& e) {
      return e.what();
    } catch (...) {
      return "(not an exception)";
    }
  }

  System system_;
  PlainClient client_;
  std::unique_ptr<Backend> backend_;
  std::unique_ptr<EventDelivery> delivery_;
  bool gave_up_ = false;
  std::exception_ptr ended_by_;
};

using Systems = testing::Types<NullSystem, X11System, WaylandSystem>;
class SystemNames {
 public:
  template <class T>
  static std::string GetName(int) {
    if (std::is_same_v<T, NullSystem>) return "Null";
    if (std::is_same_v<T, X11System>) return "X11";
    return "Wayland";
  }
};
TYPED_TEST_SUITE(BackendContract, Systems, SystemNames);

TYPED_TEST(BackendContract, ATickThatThrowsIsReportedAndTheLoopGoesOn) {
  int ticks = 0;
  const int id = this->backend_->StartTimer(10, [&] {
    if (++ticks == 1) throw PlatformError("the first tick failed");
    this->backend_->Quit();
  });
  const auto reports = this->RunReporting();
  this->backend_->StopTimer(id);
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(reports, std::vector<std::string>{"the first tick failed"});
  EXPECT_FALSE(this->gave_up_);
}

// The allocation fails in a paint, which Wayland runs from inside libdecor's callbacks.
TYPED_TEST(BackendContract, APaintThatThrowsOrRunsOutOfMemoryIsReportedAndTheLoopGoesOn) {
  this->client_.on_paint = [&](Canvas&) {
    if (this->client_.paints == 1) throw PlatformError("the first paint failed");
    if (this->client_.paints == 2) {
      fail_next_allocation = true;
      std::vector<int> needs_memory(100);
      fail_next_allocation = false;
    }
  };
  this->OpenWindow();
  const int id = this->backend_->StartTimer(10, [&] {
    if (this->client_.paints >= 3) this->backend_->Quit();
    this->backend_->InvalidateRect({0, 0, 200, 100});
  });
  const auto reports = this->RunReporting();
  this->backend_->StopTimer(id);
  EXPECT_GE(this->client_.paints, 3);
  EXPECT_EQ(reports, (std::vector<std::string>{"the first paint failed", "out of memory"}));
  EXPECT_FALSE(this->gave_up_);
  EXPECT_EQ(this->EndedBy(), "");
}

// A fault of the layer's, told like any error of a paint: neither skipped (the cell would stay
// empty without a word) nor fatal.
TYPED_TEST(BackendContract, DrawingAPictureNotHeldIsReportedAndTheLoopGoesOn) {
  this->client_.on_paint = [&](Canvas& canvas) {
    if (this->client_.paints == 1) canvas.DrawPicture(4321, {0, 0, 10, 10}, {0, 0});
  };
  this->OpenWindow();
  const int id = this->backend_->StartTimer(10, [&] {
    if (this->client_.paints >= 2) this->backend_->Quit();
    this->backend_->InvalidateRect({0, 0, 200, 100});
  });
  const auto reports = this->RunReporting();
  this->backend_->StopTimer(id);
  EXPECT_GE(this->client_.paints, 2);
  EXPECT_EQ(reports, std::vector<std::string>{"Picture 4321 is not held"});
  EXPECT_FALSE(this->gave_up_);
  EXPECT_EQ(this->EndedBy(), "");
}

// A clock whose timer cannot be set again would tick off its grid, or stop, and show a wrong
// time without a word: the loop ends with the window system's refusal. The first tick holds the
// loop up past the next grid point, so that the timer must be set again.
TYPED_TEST(BackendContract, ATimerThatCannotBeSetAgainEndsTheLoop) {
  int ticks = 0;
  const int id = this->backend_->StartTimer(100, [&] {
    if (++ticks > 1) return;
    this->system_.RefuseTimers(*this->backend_);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long past_grid_ms = now.tv_nsec / 1'000'000 % 100;
    usleep(static_cast<useconds_t>((150 - past_grid_ms) * 1000));  // half-way to a later one
  });
  const auto reports = this->RunReporting();
  this->backend_->StopTimer(id);
  EXPECT_EQ(this->EndedBy(), kNoTimersAvailable);
  EXPECT_FALSE(this->gave_up_) << "the loop went on";
  EXPECT_TRUE(reports.empty());
}

// The window system refusing a request that is not about a picture ends the loop with one line
// naming it; what it refuses or loses of a picture is healed (the backends' own tests).
TYPED_TEST(BackendContract, ARefusedRequestEndsTheLoop) {
  this->OpenWindow();
  int ticks = 0;
  std::string refusal;
  const int id = this->backend_->StartTimer(10, [&] {
    if (++ticks == 1) refusal = this->system_.RefuseNextPaint();
    if (refusal.empty()) this->backend_->Quit();
    this->backend_->InvalidateRect({0, 0, 200, 100});
  });
  const auto reports = this->RunReporting();
  this->backend_->StopTimer(id);
  if (refusal.empty()) GTEST_SKIP() << "no request of this window system can be made to fail";
  EXPECT_EQ(this->EndedBy(), refusal);
  EXPECT_FALSE(this->gave_up_) << "the loop went on";
  EXPECT_TRUE(reports.empty());
}

TYPED_TEST(BackendContract, ATimerStoppedInItsOwnTickGetsNoMoreTicks) {
  int stopped_ticks = 0, other_ticks = 0;
  int stopping = 0;
  stopping = this->backend_->StartTimer(5, [&] {
    ++stopped_ticks;
    this->backend_->StopTimer(stopping);
  });
  const int other = this->backend_->StartTimer(5, [&] {
    if (++other_ticks == 5) this->backend_->Quit();
  });
  const auto reports = this->RunReporting();
  this->backend_->StopTimer(other);
  EXPECT_EQ(stopped_ticks, 1);
  EXPECT_EQ(other_ticks, 5);
  EXPECT_TRUE(reports.empty());
}

// The two timers fall due together; whichever comes second must not tick once the first quit.
TYPED_TEST(BackendContract, QuitFromATickEndsTheLoopAtOnce) {
  int ticks = 0, after = 0;
  const int id = this->backend_->StartTimer(10, [&] {
    ++ticks;
    this->backend_->Quit();
  });
  const int other = this->backend_->StartTimer(10, [&] {
    if (ticks > 0) ++after;
  });
  this->RunReporting();
  this->backend_->StopTimer(id);
  this->backend_->StopTimer(other);
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(after, 0) << "ticks went on after Quit";
  EXPECT_FALSE(this->gave_up_);
}

// When the report itself cannot be made, the loop ends and the failure comes back to the
// application, which ends the program with it rather than silently.
TYPED_TEST(BackendContract, AnErrorThatCannotBeReportedEndsTheLoopAndIsKept) {
  const int id = this->backend_->StartTimer(10, [&] {
    PlatformError error(std::string(64, 'x'));
    fail_next_allocation = true;  // the text of the report is made from it
    throw error;
  });
  this->RunReporting();
  this->backend_->StopTimer(id);
  EXPECT_FALSE(this->gave_up_) << "the loop went on";
  const std::exception_ptr failure = this->delivery_->TakeFailure();
  ASSERT_TRUE(failure);
  EXPECT_THROW(std::rethrow_exception(failure), std::bad_alloc);
}

}  // namespace
