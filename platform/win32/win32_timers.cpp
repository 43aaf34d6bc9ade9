#include <time.h>

#include <chrono>
#include <utility>

#include "platform/errors.h"
#include "platform/tick_grid.h"
#include "platform/win32/win32_internal.h"

namespace {

// The wall clock the local time is read from, so that the grid and the time shown agree.
std::int64_t WallClockNs() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

int Win32Backend::StartTimer(int interval_ms, std::function<void()> tick) {
  if (application_ == nullptr) throw PlatformError("The window system is not initialized");
  const UINT_PTR id = next_timer_id_++;
  Timer timer{std::int64_t{interval_ms} * 1'000'000, std::move(tick)};
  Arm(id, timer);
  timers_.emplace(id, std::move(timer));
  return static_cast<int>(id);
}

void Win32Backend::StopTimer(int id) {
  const auto found = timers_.find(static_cast<UINT_PTR>(id));
  if (found == timers_.end()) return;
  KillTimer(application_, found->first);
  timers_.erase(found);
}

// A one-shot wait to the next grid point, renewed at every tick: however late a tick is (a
// held-up loop, a sleep), it comes once and the next falls on the grid again.
void Win32Backend::Arm(UINT_PTR id, const Timer& timer) {
  const std::int64_t delay = MillisecondsToNextTick(WallClockNs(), timer.period_ns);
  if (SetTimer(application_, id, static_cast<UINT>(delay), nullptr) == 0)
    throw OutOfResources(kNoTimersAvailable);
}

LRESULT Win32Backend::OnTimer(WPARAM id) {
  const auto found = timers_.find(id);
  if (found == timers_.end()) return 0;
  Arm(id, found->second);
  // Copied: the handler may stop this timer, which frees the entry.
  const std::function<void()> tick = found->second.tick;
  delivery_->Deliver(tick);
  return 0;
}

// The system time was set, or the machine woke: the timers move to the new grid at once. The
// C library reads the time zone again, which may be what changed.
LRESULT Win32Backend::OnTimeChange() {
  _tzset();
  for (const auto& [id, timer] : timers_) Arm(id, timer);
  return 0;
}
