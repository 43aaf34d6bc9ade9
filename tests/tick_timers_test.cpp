// The poll loops' timers: armed for the next whole second of the wall clock, and a timer held up
// through several seconds ticks once. The wall clock is the test's own, so each check knows the
// second the timers saw; the waits run on the kernel's clock, bounded by readings of it taken
// around the arming.
#include <gtest/gtest.h>
#include <sys/timerfd.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/posix/tick_timers.h"

namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kSecond = 1'000 * kMs;

std::int64_t TimerClockNs() {
  timespec now{};
  clock_gettime(TickTimers::Clock(), &now);
  return std::int64_t{now.tv_sec} * kSecond + now.tv_nsec;
}

// The wall clock the timers read: set by the test; records when it was last read.
struct WallClock {
  std::int64_t now = 0;
  std::int64_t read_at = 0;  // on the timers' clock
  TickTimers::WallClock Reader() {
    return [this] {
      read_at = TimerClockNs();
      return now;
    };
  }
};

// The timer behind `fd` was armed, when the wall clock was last read or just after, to expire
// once in `wait`: what is left lies between `wait` less the time since that reading, and `wait`.
void ExpectArmedFor(int fd, std::int64_t wait, const WallClock& wall) {
  itimerspec left{};
  ASSERT_EQ(timerfd_gettime(fd, &left), 0);
  const std::int64_t since = TimerClockNs() - wall.read_at;
  const std::int64_t value = std::int64_t{left.it_value.tv_sec} * kSecond + left.it_value.tv_nsec;
  EXPECT_EQ(std::int64_t{left.it_interval.tv_sec} * kSecond + left.it_interval.tv_nsec, 0);
  if (since >= wait) return;  // held up past the expiry: nothing is left
  EXPECT_LE(value, wait);
  EXPECT_GE(value, wait - since);
}

void PollOnce(TickTimers& timers, int wait_ms) {
  std::vector<pollfd> fds;
  timers.AppendPollFds(fds);
  poll(fds.data(), fds.size(), wait_ms);
  timers.ReadReady(fds, 0);
  timers.Deliver([] { return false; }, [](const std::function<void()>& tick) { tick(); });
}

TEST(TickTimers, ArmedForTheNextWholeSecondAndTickingOnceHoweverLate) {
  WallClock wall;
  wall.now = 1'000 * kSecond + 100 * kMs;
  TickTimers timers(wall.Reader());
  int ticks = 0;
  timers.Start(1000, [&] { ++ticks; });
  std::vector<pollfd> fds;
  timers.AppendPollFds(fds);
  ASSERT_GE(fds.size(), 1u);
  const int fd = fds[0].fd;
  ExpectArmedFor(fd, 900 * kMs, wall);

  // Held up across two whole seconds, and found on the grid: one tick.
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  wall.now = 1'003 * kSecond + 1 * kMs;
  PollOnce(timers, 0);
  EXPECT_EQ(ticks, 1);
  // Armed again, it is not ready before its next grid point, 999 ms on: the loop sleeps, it does
  // not spin.
  pollfd again{fd, POLLIN, 0};
  const int ready = poll(&again, 1, 0);
  if (TimerClockNs() - wall.read_at < 999 * kMs) {
    EXPECT_EQ(ready, 0);
  }

  // Each tick waits anew from the clock it reads: after the wall clock moved unseen, the timer
  // is on the new grid.
  wall.now = 1'005 * kSecond + 400 * kMs;
  while (ticks < 2) PollOnce(timers, -1);
  ExpectArmedFor(fd, 600 * kMs, wall);

  // And the next one comes.
  while (ticks < 3) PollOnce(timers, -1);
  EXPECT_EQ(ticks, 3);
}

// What a connection fitting a slow write between ticks is told: the soonest timer's next grid
// point and its period; nothing without timers.
TEST(TickTimers, TellWhenTheSoonestTicksNext) {
  WallClock wall;
  wall.now = 2'000 * kSecond + 300 * kMs;
  TickTimers timers(wall.Reader());
  EXPECT_FALSE(timers.Next().has_value());
  const int seconds = timers.Start(1000, [] {});
  const int tenths = timers.Start(100, [] {});
  ASSERT_TRUE(timers.Next().has_value());
  EXPECT_EQ(timers.Next()->in_ns, 100 * kMs);
  EXPECT_EQ(timers.Next()->period_ns, 100 * kMs);
  timers.Stop(tenths);
  wall.now += 50 * kMs;
  EXPECT_EQ(timers.Next()->in_ns, 650 * kMs);
  EXPECT_EQ(timers.Next()->period_ns, kSecond);
  timers.Stop(seconds);
  EXPECT_FALSE(timers.Next().has_value());
}

}  // namespace
