#include "platform/posix/tick_timers.h"

#include <errno.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdio>

#include "platform/errors.h"
#include "platform/tick_grid.h"

// A benchmark-only build logs the instant of every tick to stderr.
#ifndef ZEGAR_TICK_LOG
#define ZEGAR_TICK_LOG 0
#endif

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

std::int64_t WallClockNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

}  // namespace

std::int64_t TickTimers::SystemWallClockNs() {
  return WallClockNs();
}

clockid_t TickTimers::Clock() {
  return CLOCK_BOOTTIME;
}

TickTimers::~TickTimers() {
  for (auto& [id, timer] : timers_) close(timer.fd);
  if (clock_watch_ >= 0) close(clock_watch_);
}

// One wait to the next grid point of the wall clock, given as a relative time: the wait is the
// same on the timer's clock, and a relative time also holds under preloaded clock fakers, which
// fake the wall clock alone.
bool TickTimers::Arm(const Timer& timer) const {
  const std::int64_t wait_ns = NanosecondsToNextTick(wall_clock_(), timer.period_ns);
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(wait_ns / kNsPerSecond);
  when.it_value.tv_nsec = static_cast<long>(wait_ns % kNsPerSecond);
  return timerfd_settime(timer.fd, 0, &when, nullptr) == 0;
}

// A wall-clock timer set far ahead with TFD_TIMER_CANCEL_ON_SET never expires: its reads fail
// with ECANCELED when the clock is set. Without it (an old kernel), a step is still followed
// from the next tick, which reads the clock anew.
void TickTimers::WatchClock() {
  if (clock_watch_ < 0) clock_watch_ = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
  if (clock_watch_ < 0) return;
  itimerspec far{};
  far.it_value.tv_sec = static_cast<time_t>(WallClockNs() / kNsPerSecond + 100LL * 366 * 86400);
  if (timerfd_settime(clock_watch_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &far, nullptr) !=
      0) {
    close(clock_watch_);
    clock_watch_ = -1;
  }
}

// A timer that cannot be set again would tick off the grid, or not at all: that ends the loop
// (see backend.h).
void TickTimers::ClockSet() {
  for (auto& [id, timer] : timers_)
    if (!Arm(timer)) throw OutOfResources(kNoTimersAvailable);
  WatchClock();
}

int TickTimers::Start(int interval_ms, std::function<void()> tick) {
  Timer timer{timerfd_create(Clock(), TFD_NONBLOCK | TFD_CLOEXEC),
              static_cast<std::int64_t>(interval_ms) * 1'000'000, std::move(tick)};
  if (timer.fd < 0) throw OutOfResources(kNoTimersAvailable);
  if (!Arm(timer)) {
    close(timer.fd);
    throw OutOfResources(kNoTimersAvailable);
  }
  if (clock_watch_ < 0) WatchClock();
  if constexpr (ZEGAR_TICK_LOG)
    std::fprintf(stderr, "timer-start %lld\n", (long long)WallClockNs());
  const int id = next_id_++;
  timers_[id] = std::move(timer);
  return id;
}

void TickTimers::Stop(int id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  close(it->second.fd);
  timers_.erase(it);
}

void TickTimers::AppendPollFds(std::vector<pollfd>& fds) {
  polled_.clear();
  for (const auto& [id, timer] : timers_) {
    fds.push_back({timer.fd, POLLIN, 0});
    polled_.push_back(id);
  }
  if (clock_watch_ >= 0) {
    fds.push_back({clock_watch_, POLLIN, 0});
    polled_.push_back(0);
  }
}

// However many grid points a timer slept through, it ticks once, and waits again from the clock
// read now. Setting a timer again discards its count of expirations and its readiness, so the
// count is not read: poll said it expired, and that is all a tick needs.
void TickTimers::ReadReady(const std::vector<pollfd>& fds, std::size_t first) {
  bool clock_set = false;
  for (std::size_t i = 0; i < polled_.size() && first + i < fds.size(); ++i) {
    const pollfd& ready = fds[first + i];
    if (!(ready.revents & POLLIN)) continue;
    std::uint64_t expirations = 0;
    if (polled_[i] == 0) {
      if (ready.fd != clock_watch_) continue;
      if (read(clock_watch_, &expirations, sizeof expirations) < 0 && errno == ECANCELED) {
        clock_set = true;
      } else if (expirations > 0) {
        // Expired after all: a clock faker moved its time. Steps are then followed from the
        // next tick, and a watch that expires at once would wake the loop forever.
        close(clock_watch_);
        clock_watch_ = -1;
      }
      continue;
    }
    auto it = timers_.find(polled_[i]);  // a timer stopped since poll is gone
    if (it == timers_.end() || it->second.fd != ready.fd) continue;
    it->second.due = true;
    if (!Arm(it->second)) throw OutOfResources(kNoTimersAvailable);
  }
  if (clock_set) ClockSet();
}

void TickTimers::Deliver(const std::function<bool()>& stopped,
                         const std::function<void(const std::function<void()>&)>& run) {
  for (auto it = timers_.begin(); it != timers_.end() && !stopped();) {
    const int id = it->first;
    if (it->second.due) {
      it->second.due = false;
      if constexpr (ZEGAR_TICK_LOG) std::fprintf(stderr, "tick %lld\n", (long long)WallClockNs());
      const std::function<void()> tick = it->second.tick;  // the entry may go meanwhile
      run(tick);
    }
    it = timers_.upper_bound(id);  // a tick may stop its own timer, or another
  }
}

std::optional<TickTimers::NextTick> TickTimers::Next() const {
  std::optional<NextTick> next;
  const std::int64_t now = wall_clock_();
  for (const auto& [id, timer] : timers_) {
    const std::int64_t in = NanosecondsToNextTick(now, timer.period_ns);
    if (!next || in < next->in_ns) next = NextTick{in, timer.period_ns};
  }
  return next;
}
