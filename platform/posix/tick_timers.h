// Periodic timers for the poll loops of the Linux backends: one timerfd each, on a clock that
// also counts time spent suspended, so that ticks that fell due during a sleep are delivered
// on resume like any late ticks.
#pragma once

#include <poll.h>
#include <time.h>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class TickTimers {
 public:
  TickTimers() = default;
  TickTimers(const TickTimers&) = delete;
  TickTimers& operator=(const TickTimers&) = delete;
  ~TickTimers();

  // Tick N falls due at start + N periods. Throws OutOfResources("No timers available").
  int Start(int interval_ms, std::function<void()> tick);
  void Stop(int id);

  // Appends one pollfd per timer; hand the same entries back to ReadReady after poll.
  void AppendPollFds(std::vector<pollfd>& fds);
  void ReadReady(const std::vector<pollfd>& fds, std::size_t first);
  // Delivers the due ticks, timer by timer, until none is left or `stopped` says so; each
  // tick runs through `run`, which reports what it throws.
  void Deliver(const std::function<bool()>& stopped,
               const std::function<void(const std::function<void()>&)>& run);

  // The clock the timers run on.
  static clockid_t Clock();

 private:
  struct Timer {
    int fd = -1;
    std::function<void()> tick;
    std::uint64_t due = 0;  // expirations read but not yet delivered (the loop quit first)
  };
  std::map<int, Timer> timers_;
  std::vector<int> polled_;  // the timer of each pollfd appended, in order
  int next_id_ = 1;
};
