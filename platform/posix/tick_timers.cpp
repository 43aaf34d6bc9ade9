#include "platform/posix/tick_timers.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdio>

#include "platform/errors.h"

// A benchmark-only build logs the instant of every tick to stderr.
#ifndef ZEGAR_TICK_LOG
#define ZEGAR_TICK_LOG 0
#endif

namespace {

[[maybe_unused]] long long NowNs() {
  timespec now{};
  clock_gettime(TickTimers::Clock(), &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

clockid_t TickTimers::Clock() { return CLOCK_BOOTTIME; }

TickTimers::~TickTimers() {
  for (auto& [id, timer] : timers_) close(timer.fd);
}

int TickTimers::Start(int interval_ms, std::function<void()> tick) {
  const int fd = timerfd_create(Clock(), TFD_NONBLOCK | TFD_CLOEXEC);
  if (fd < 0) throw OutOfResources(kNoTimersAvailable);
  // The kernel keeps a periodic timerfd on the grid start + N periods however late each
  // expiration is read, so tick N falls due at start + N periods. The first expiration is
  // given relative to now: the same grid as an absolute one, and it also works under
  // preloaded clock fakers that mistranslate absolute times.
  const long long period_ns = static_cast<long long>(interval_ms) * 1'000'000;
  itimerspec period{};
  period.it_interval.tv_sec = static_cast<time_t>(period_ns / 1'000'000'000);
  period.it_interval.tv_nsec = static_cast<long>(period_ns % 1'000'000'000);
  period.it_value = period.it_interval;
  if (timerfd_settime(fd, 0, &period, nullptr) != 0) {
    close(fd);
    throw OutOfResources(kNoTimersAvailable);
  }
  if constexpr (ZEGAR_TICK_LOG) std::fprintf(stderr, "timer-start %lld\n", NowNs());
  const int id = next_id_++;
  timers_[id] = {fd, std::move(tick)};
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
}

// Every expiration the timerfd counted is one tick, so a held-up loop catches up in full.
void TickTimers::ReadReady(const std::vector<pollfd>& fds, std::size_t first) {
  for (std::size_t i = 0; i < polled_.size() && first + i < fds.size(); ++i) {
    if (!(fds[first + i].revents & POLLIN)) continue;
    auto it = timers_.find(polled_[i]);  // a timer stopped since poll is gone
    if (it == timers_.end() || it->second.fd != fds[first + i].fd) continue;
    std::uint64_t expirations = 0;
    if (read(it->second.fd, &expirations, sizeof expirations) ==
        static_cast<ssize_t>(sizeof expirations))
      it->second.due += expirations;
  }
}

void TickTimers::Deliver(const std::function<bool()>& stopped,
                         const std::function<void(const std::function<void()>&)>& run) {
  for (auto it = timers_.begin(); it != timers_.end() && !stopped();) {
    const int id = it->first;
    while (!stopped()) {
      it = timers_.find(id);  // a tick may stop its own timer, or another
      if (it == timers_.end() || it->second.due == 0) break;
      --it->second.due;
      if constexpr (ZEGAR_TICK_LOG) std::fprintf(stderr, "tick %lld\n", NowNs());
      const std::function<void()> tick = it->second.tick;  // the entry may go meanwhile
      run(tick);
    }
    it = timers_.upper_bound(id);
  }
}
