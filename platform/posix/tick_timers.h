// Timers for the poll loops of the Linux backends. Ticks fall on the wall clock's grid (see
// tick_grid.h): each timer is a timerfd set to expire once at the next grid point and set again
// at every tick, on a clock that also counts time spent suspended, so a tick that fell due
// during a sleep comes on resume. One more timerfd, cancelled by the kernel when the wall clock
// is set (and on resume), moves every timer to the new grid at once.
#pragma once

#include <poll.h>
#include <time.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class TickTimers {
 public:
  // Nanoseconds since the epoch on the wall clock.
  using WallClock = std::function<std::int64_t()>;
  static std::int64_t SystemWallClockNs();

  // The grid is read from `wall_clock`; a test passes one of its own.
  explicit TickTimers(WallClock wall_clock = SystemWallClockNs)
      : wall_clock_(std::move(wall_clock)) {}
  TickTimers(const TickTimers&) = delete;
  TickTimers& operator=(const TickTimers&) = delete;
  ~TickTimers();

  // The first tick falls on the next grid point. Throws OutOfResources("No timers available").
  int Start(int interval_ms, std::function<void()> tick);
  void Stop(int id);

  // Appends one pollfd per descriptor; hand the same entries back to ReadReady after poll.
  void AppendPollFds(std::vector<pollfd>& fds);
  // Throws OutOfResources("No timers available") where a timer cannot be set again.
  void ReadReady(const std::vector<pollfd>& fds, std::size_t first);
  // Delivers the due ticks, one per timer however late it is, until none is left or `stopped`
  // says so; each tick runs through `run`, which reports what it throws.
  void Deliver(const std::function<bool()>& stopped,
               const std::function<void(const std::function<void()>&)>& run);

  // When the soonest timer ticks next, and its period; none without timers. A connection that
  // writes something slow to pass can fit it between ticks.
  struct NextTick {
    std::int64_t in_ns = 0, period_ns = 0;
  };
  std::optional<NextTick> Next() const;

  // The clock the timers wait on.
  static clockid_t Clock();

 private:
  struct Timer {
    int fd = -1;
    std::int64_t period_ns = 0;
    std::function<void()> tick;
    bool due = false;  // expired, not yet delivered (the loop may have quit first)
  };
  bool Arm(const Timer& timer) const;
  void WatchClock();
  void ClockSet();

  WallClock wall_clock_;
  std::map<int, Timer> timers_;
  std::vector<int> polled_;  // the timer of each pollfd appended, in order; 0 is the watch
  int clock_watch_ = -1;     // readable when the wall clock is set; -1 where not available
  int next_id_ = 1;
};
