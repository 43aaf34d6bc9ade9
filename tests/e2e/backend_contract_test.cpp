// The backend contract's cases (backend_contract_cases.h) on the null backend, on X11 (an Xvfb
// of its own) and on Wayland (a headless Weston of its own), one test per case and backend.
#include <dlfcn.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/timerfd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/delivery.h"
#include "platform/errors.h"
#include "platform/null/null_backend.h"
#include "platform/wayland/wayland_backend.h"
#include "platform/x11/x11_backend.h"
#include "tests/e2e/backend_contract_cases.h"
#include "tests/e2e/weston_server.h"
#include "tests/e2e/xvfb_server.h"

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

struct NullSystem : WindowSystem {
  std::unique_ptr<Backend> Make() override { return std::make_unique<NullBackend>(); }
  void BeginReports() override {}
  std::vector<std::string> Reports(Backend& backend) override {
    return static_cast<NullBackend&>(backend).errors;
  }
  void RefuseTimers(Backend& backend) override {
    static_cast<NullBackend&>(backend).refuse_timers = true;
  }
  std::string RefuseNextPaint() override { return {}; }
};

// The timers of the Linux backends.
struct PosixTimers : WindowSystem {
  void RefuseTimers(Backend&) override { refuse_timer_settings = true; }
  ~PosixTimers() override { refuse_timer_settings = false; }
};

struct X11System : PosixTimers {
  static XvfbServer& Server() {
    static XvfbServer server("1024x768x24");
    return server;
  }
  std::unique_ptr<Backend> Make() override {
    if (Server().Display().empty()) return nullptr;
    setenv("DISPLAY", Server().Display().c_str(), 1);
    return CreateX11Backend();
  }
  void BeginReports() override { testing::internal::CaptureStderr(); }
  std::vector<std::string> Reports(Backend&) override {
    return ReportedLines(testing::internal::GetCapturedStderr());
  }
  std::string RefuseNextPaint() override {
    refuse_next_fill = true;
    return "the X server of display \"" + Server().Display() +
           "\" refused a request: BadGC (X error 13 on request 70.0)";
  }
  ~X11System() override { refuse_next_fill = false; }
};

struct WaylandSystem : PosixTimers {
  static Weston& Server() {
    static Weston weston({"--width=1024", "--height=400"});
    return weston;
  }
  std::unique_ptr<Backend> Make() override {
    if (!Server().Ready()) return nullptr;
    setenv("XDG_RUNTIME_DIR", Server().Dir().c_str(), 1);
    setenv("WAYLAND_DISPLAY", Server().Socket().c_str(), 1);
    return ConnectWayland();
  }
  void BeginReports() override { testing::internal::CaptureStderr(); }
  std::vector<std::string> Reports(Backend&) override {
    return ReportedLines(testing::internal::GetCapturedStderr());
  }
  // The compositor ends the connection on a protocol error whatever the client does; nothing
  // here makes the backend send a faulty request.
  std::string RefuseNextPaint() override { return {}; }
};

// One case on one window system; what the case found wrong fails the test.
template <class System>
class BackendContract : public testing::Test {
 public:
  explicit BackendContract(const ContractCase& contract_case) : case_(contract_case) {}
  void TestBody() override {
    System system;
    ContractRun run(system);
    ASSERT_TRUE(run.Started()) << "the window system did not start";
    case_.run(run);
    for (const std::string& failure : run.failures) ADD_FAILURE() << failure;
    if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
  }

 private:
  ContractCase case_;
};

template <class System>
void RegisterCases(const std::string& system_name) {
  const std::string suite = "BackendContract/" + system_name;
  for (const ContractCase& contract_case : kContractCases)
    testing::RegisterTest(suite.c_str(), contract_case.name, nullptr, nullptr, __FILE__, __LINE__,
                          [contract_case]() -> BackendContract<System>* {
                            return new BackendContract<System>(contract_case);
                          });
}

[[maybe_unused]] const bool registered =
    (RegisterCases<NullSystem>("Null"), RegisterCases<X11System>("X11"),
     RegisterCases<WaylandSystem>("Wayland"), true);

}  // namespace
