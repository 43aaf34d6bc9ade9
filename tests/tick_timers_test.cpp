// The poll loops' timers on the real clocks: armed for the next whole second of the wall clock,
// and a timer held up through several seconds ticks once.
#include <gtest/gtest.h>
#include <sys/timerfd.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/posix/tick_timers.h"

namespace {

constexpr std::int64_t kSecond = 1'000'000'000;

std::int64_t WallClockNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return std::int64_t{now.tv_sec} * kSecond + now.tv_nsec;
}

// Where the wall clock will be when the timer behind `fd` expires, in nanoseconds into its
// second. Read between two readings of the clock, so that a preemption shows and is retried.
std::int64_t ExpiryIntoSecond(int fd) {
  for (;;) {
    const std::int64_t before = WallClockNs();
    itimerspec left{};
    timerfd_gettime(fd, &left);
    const std::int64_t after = WallClockNs();
    if (after - before > 1'000'000) continue;
    const std::int64_t expiry =
        before + std::int64_t{left.it_value.tv_sec} * kSecond + left.it_value.tv_nsec;
    return expiry % kSecond;
  }
}

// Distance to the nearest whole second.
std::int64_t OffGrid(std::int64_t into_second) {
  return into_second < kSecond / 2 ? into_second : kSecond - into_second;
}

void PollOnce(TickTimers& timers, int wait_ms) {
  std::vector<pollfd> fds;
  timers.AppendPollFds(fds);
  poll(fds.data(), fds.size(), wait_ms);
  timers.ReadReady(fds, 0);
  timers.Deliver([] { return false; }, [](const std::function<void()>& tick) { tick(); });
}

TEST(TickTimers, ArmedForTheNextWholeSecondAndTickingOnceHoweverLate) {
  TickTimers timers;
  int ticks = 0;
  timers.Start(1000, [&] { ++ticks; });
  std::vector<pollfd> fds;
  timers.AppendPollFds(fds);
  ASSERT_GE(fds.size(), 1u);
  const int fd = fds[0].fd;
  // Only the arithmetic of two clock readings lies between: far below a millisecond.
  EXPECT_LT(OffGrid(ExpiryIntoSecond(fd)), 2'000'000);

  // Held up across two whole seconds: one tick, then back on the grid.
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  PollOnce(timers, 0);
  EXPECT_EQ(ticks, 1);
  EXPECT_LT(OffGrid(ExpiryIntoSecond(fd)), 2'000'000);

  // And the next one comes when its second begins.
  while (ticks < 2) PollOnce(timers, -1);
  EXPECT_EQ(ticks, 2);
}

}  // namespace
