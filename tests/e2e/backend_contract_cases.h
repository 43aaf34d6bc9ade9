// What every backend does with the handlers it runs and with what the window system refuses,
// written once for every backend: the GoogleTest suite runs these cases on the null backend, an
// Xvfb and a headless Weston, and a probe runs them under Wine on Win32. Each case runs the
// backend's loop with the application's delivery point and checks how it ends; what differs
// between window systems (how reports are read, how a refusal is made) is a WindowSystem's.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/delivery.h"
#include "platform/errors.h"

// Set by a case: the next allocation fails, once. Defined with the program's replacements of
// the global allocation functions (failing_allocation.cpp).
extern bool fail_next_allocation;

// What differs between the window systems the cases run on.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  // The backend, not yet initialized; nothing where the window system did not start.
  virtual std::unique_ptr<Backend> Make() = 0;
  // The errors the backend reported (ReportError), at least those from BeginReports on (the
  // loop is about to run).
  virtual void BeginReports() = 0;
  virtual std::vector<std::string> Reports(Backend& backend) = 0;
  // Every setting of a timer fails from now on.
  virtual void RefuseTimers(Backend& backend) = 0;
  // The error the window system answers a request of the next paint with; empty where it has
  // no requests to refuse.
  virtual std::string RefuseNextPaint() = 0;
};

// Paints a plain ground; `on_paint` runs first and may throw.
class PlainClient : public WindowClient {
 public:
  void PaintArea(const Rect& area, Canvas& canvas) override {
    ++paints;
    if (on_paint) on_paint(canvas);
    canvas.FillRect(area, {0, 0, 0});
  }
  void ScaleChanged(ScreenScale) override {}
  void CloseRequested() override {}
  int paints = 0;
  std::function<void(Canvas&)> on_paint;
};

// The small fixed-size window the cases open, under a caption of their own.
inline WindowLayout SmallFixedWindow(std::string caption) {
  WindowLayout layout;
  layout.caption = std::move(caption);
  layout.client_width = 200;
  layout.client_height = 100;
  layout.dialog_frame = true;
  return layout;
}

// One case's run: the backend with the application's delivery point, and what the case found
// wrong, which the program running it turns into its own kind of failure.
class ContractRun {
 public:
  explicit ContractRun(WindowSystem& system) : system_(system) {
    backend = system.Make();
    if (backend == nullptr) return;
    delivery = std::make_unique<EventDelivery>(*backend);
    backend->Initialize(*delivery);
  }
  ContractRun(const ContractRun&) = delete;
  ContractRun& operator=(const ContractRun&) = delete;

  bool Started() const { return backend != nullptr; }

  void OpenWindow() {
    backend->CreateMainWindow(SmallFixedWindow("contract"), client);
    backend->ShowMainWindow(std::nullopt);
  }

  // Runs the loop with the reports gathered; a short timer stops it after a few seconds at
  // most, so that a fault shows as a failed expectation, not a hung test. What Run throws is
  // kept for EndedBy.
  std::vector<std::string> RunReporting() {
    system_.BeginReports();
    int left = 1000;
    const int guard = backend->StartTimer(10, [&] {
      if (--left == 0) backend->Quit();
    });
    try {
      backend->Run();
    } catch (...) {
      ended_by_ = std::current_exception();
    }
    backend->StopTimer(guard);
    gave_up = left <= 0;
    return system_.Reports(*backend);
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

  // Holds the loop up, as a handler that takes long would.
  static void HoldUp(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

  void Expect(bool ok, const std::string& what) {
    if (!ok) failures.push_back(what);
  }
  void ExpectEqual(int actual, int expected, const std::string& what) {
    Compare(actual, expected, what);
  }
  void ExpectEqual(const std::string& actual, const std::string& expected,
                   const std::string& what) {
    Compare(actual, expected, what);
  }
  void ExpectEqual(const std::vector<std::string>& actual, const std::vector<std::string>& expected,
                   const std::string& what) {
    Compare(actual, expected, what);
  }
  void Skip(const std::string& why) { skipped = why; }

  WindowSystem& system() { return system_; }

  // Destroyed in this order: the backend first, while its delivery and client still live.
  PlainClient client;
  std::unique_ptr<EventDelivery> delivery;
  std::unique_ptr<Backend> backend;
  bool gave_up = false;  // the guard ended the loop
  std::vector<std::string> failures;
  std::string skipped;  // why the case could not run here

 private:
  template <class T>
  void Compare(const T& actual, const T& expected, const std::string& what) {
    if (actual == expected) return;
    failures.push_back(what + ": " + Show(actual) + ", expected " + Show(expected));
  }
  static std::string Show(int value) { return std::to_string(value); }
  static std::string Show(const std::string& value) { return '"' + value + '"'; }
  static std::string Show(const std::vector<std::string>& values) {
    std::string out = "{";
    for (const std::string& value : values) out += (out.size() > 1 ? ", " : "") + Show(value);
    return out + "}";
  }

  WindowSystem& system_;
  std::exception_ptr ended_by_;
};

struct ContractCase {
  const char* name;
  void (*run)(ContractRun& run);
};

// The cases, each a name and a body; every program that runs them runs this list.
inline constexpr ContractCase kContractCases[] = {
    {"ATickThatThrowsIsReportedAndTheLoopGoesOn",
     [](ContractRun& run) {
       int ticks = 0;
       const int id = run.backend->StartTimer(10, [&] {
         if (++ticks == 1) throw PlatformError("the first tick failed");
         run.backend->Quit();
       });
       const auto reports = run.RunReporting();
       run.backend->StopTimer(id);
       run.ExpectEqual(ticks, 2, "ticks");
       run.ExpectEqual(reports, {"the first tick failed"}, "reports");
       run.Expect(!run.gave_up, "the loop ended by the second tick, not the guard");
     }},

    // The allocation fails in a paint, which Wayland runs from inside libdecor's callbacks.
    {"APaintThatThrowsOrRunsOutOfMemoryIsReportedAndTheLoopGoesOn",
     [](ContractRun& run) {
       run.client.on_paint = [&](Canvas&) {
         if (run.client.paints == 1) throw PlatformError("the first paint failed");
         if (run.client.paints == 2) {
           fail_next_allocation = true;
           std::vector<int> needs_memory(100);
           fail_next_allocation = false;
         }
       };
       run.OpenWindow();
       const int id = run.backend->StartTimer(10, [&] {
         if (run.client.paints >= 3) run.backend->Quit();
         run.backend->InvalidateRect({0, 0, 200, 100});
       });
       const auto reports = run.RunReporting();
       run.backend->StopTimer(id);
       run.Expect(run.client.paints >= 3, "three paints or more");
       run.ExpectEqual(reports, {"the first paint failed", "out of memory"}, "reports");
       run.Expect(!run.gave_up, "the loop ended by a tick after the third paint, not the guard");
       run.ExpectEqual(run.EndedBy(), {}, "what Run threw");
     }},

    // A fault of the layer's, told like any error of a paint: neither skipped (the cell would
    // stay empty without a word) nor fatal.
    {"DrawingAPictureNotHeldIsReportedAndTheLoopGoesOn",
     [](ContractRun& run) {
       run.client.on_paint = [&](Canvas& canvas) {
         if (run.client.paints == 1) canvas.DrawPicture(4321, {0, 0, 10, 10}, {0, 0});
       };
       run.OpenWindow();
       const int id = run.backend->StartTimer(10, [&] {
         if (run.client.paints >= 2) run.backend->Quit();
         run.backend->InvalidateRect({0, 0, 200, 100});
       });
       const auto reports = run.RunReporting();
       run.backend->StopTimer(id);
       run.Expect(run.client.paints >= 2, "two paints or more");
       run.ExpectEqual(reports, {"Picture 4321 is not held"}, "reports");
       run.Expect(!run.gave_up, "the loop ended by a tick after the second paint, not the guard");
       run.ExpectEqual(run.EndedBy(), {}, "what Run threw");
     }},

    // A clock whose timer cannot be set again would tick off its grid, or stop, and show a
    // wrong time without a word: the loop ends with the window system's refusal. The first tick
    // holds the loop up past the next grid point, so that the timer must be set again.
    {"ATimerThatCannotBeSetAgainEndsTheLoop",
     [](ContractRun& run) {
       int ticks = 0;
       const int id = run.backend->StartTimer(100, [&] {
         if (++ticks > 1) return;
         run.system().RefuseTimers(*run.backend);
         using namespace std::chrono;
         const auto now = duration_cast<milliseconds>(system_clock::now().time_since_epoch());
         run.HoldUp(milliseconds(150 - now.count() % 100));  // half-way to a later one
       });
       const auto reports = run.RunReporting();
       run.backend->StopTimer(id);
       run.ExpectEqual(run.EndedBy(), std::string(kNoTimersAvailable), "what Run threw");
       run.Expect(!run.gave_up, "the loop ended before the guard's time");
       run.ExpectEqual(reports, {}, "reports");
     }},

    // The window system refusing a request that is not about a picture ends the loop with one
    // line naming it; what it refuses or loses of a picture is healed (the backends' own tests).
    {"ARefusedRequestEndsTheLoop",
     [](ContractRun& run) {
       run.OpenWindow();
       int ticks = 0;
       std::string refusal;
       const int id = run.backend->StartTimer(10, [&] {
         if (++ticks == 1) refusal = run.system().RefuseNextPaint();
         if (refusal.empty()) run.backend->Quit();
         run.backend->InvalidateRect({0, 0, 200, 100});
       });
       const auto reports = run.RunReporting();
       run.backend->StopTimer(id);
       if (refusal.empty()) return run.Skip("no request of this window system can be made to fail");
       run.ExpectEqual(run.EndedBy(), refusal, "what Run threw");
       run.Expect(!run.gave_up, "the loop ended before the guard's time");
       run.ExpectEqual(reports, {}, "reports");
     }},

    {"ATimerStoppedInItsOwnTickGetsNoMoreTicks",
     [](ContractRun& run) {
       int stopped_ticks = 0, other_ticks = 0;
       int stopping = 0;
       stopping = run.backend->StartTimer(5, [&] {
         ++stopped_ticks;
         run.backend->StopTimer(stopping);
       });
       const int other = run.backend->StartTimer(5, [&] {
         if (++other_ticks == 5) run.backend->Quit();
       });
       const auto reports = run.RunReporting();
       run.backend->StopTimer(other);
       run.ExpectEqual(stopped_ticks, 1, "ticks of the timer stopped in its tick");
       run.ExpectEqual(other_ticks, 5, "ticks of the other timer");
       run.ExpectEqual(reports, {}, "reports");
     }},

    // The two timers fall due together; whichever comes second must not tick once the first
    // quit.
    {"QuitFromATickEndsTheLoopAtOnce",
     [](ContractRun& run) {
       int ticks = 0, after = 0;
       const int id = run.backend->StartTimer(10, [&] {
         ++ticks;
         run.backend->Quit();
       });
       const int other = run.backend->StartTimer(10, [&] {
         if (ticks > 0) ++after;
       });
       run.RunReporting();
       run.backend->StopTimer(id);
       run.backend->StopTimer(other);
       run.ExpectEqual(ticks, 1, "ticks of the timer that quit");
       run.ExpectEqual(after, 0, "ticks after Quit");
       run.Expect(!run.gave_up, "the loop ended by Quit, not the guard");
     }},

    // When the report itself cannot be made, the loop ends and the failure comes back to the
    // application, which ends the program with it rather than silently.
    {"AnErrorThatCannotBeReportedEndsTheLoopAndIsKept",
     [](ContractRun& run) {
       const int id = run.backend->StartTimer(10, [&] {
         PlatformError error(std::string(64, 'x'));
         fail_next_allocation = true;  // the text of the report is made from it
         throw error;
       });
       run.RunReporting();
       run.backend->StopTimer(id);
       run.Expect(!run.gave_up, "the loop ended before the guard's time");
       const std::exception_ptr failure = run.delivery->TakeFailure();
       if (!failure) return run.Expect(false, "the failure is kept for the application");
       try {
         std::rethrow_exception(failure);
       } catch (const std::bad_alloc&) {
       } catch (...) {
         run.Expect(false, "the failure kept is the allocation's");
       }
     }},
};
