// The Win32 backend's tick schedule: due ticks counted from the start instant, and the wait
// until the next one, for a 1000 ms timer started at 0.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/win32/tick_schedule.h"

namespace {

constexpr std::int64_t kMs = 1000;  // in microseconds

struct TickCase {
  const char* name;
  std::uint64_t delivered;
  std::int64_t now_us;
  std::uint64_t due;
  std::int64_t delay_ms_after;  // once the due ticks are delivered
};

class Schedule : public ::testing::TestWithParam<TickCase> {};

TEST_P(Schedule, DeliversEveryPassedPeriodOnceAndWaitsForTheNext) {
  const TickCase& c = GetParam();
  TickSchedule s{0, 1000 * kMs, c.delivered};
  EXPECT_EQ(s.Due(c.now_us), c.due);
  s.delivered += s.Due(c.now_us);
  EXPECT_EQ(s.DelayMs(c.now_us), c.delay_ms_after);
  EXPECT_EQ(s.Due(c.now_us), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Schedule,
    ::testing::Values(
        TickCase{"on_time", 0, 1000 * kMs, 1, 1000},
        TickCase{"a_little_late_keeps_the_phase", 0, 1040 * kMs, 1, 960},
        // A message that comes early delivers nothing and waits for the rest of the period.
        TickCase{"early", 1, 1990 * kMs, 0, 10},
        // Less than a millisecond left: round up, never wake before the tick is due.
        TickCase{"rounds_up", 1, 1999 * kMs + 500, 0, 1},
        TickCase{"held_up_three_and_a_half_periods", 0, 3500 * kMs, 3, 500},
        TickCase{"before_the_start", 0, -5 * kMs, 0, 1005}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CounterToMicroseconds, StaysExactWhereCountTimesAMillionWouldOverflow) {
  // A 10 MHz counter after 30 days of uptime: count * 10^6 exceeds 2^63.
  constexpr std::int64_t frequency = 10'000'000;
  constexpr std::int64_t count = 30LL * 86400 * frequency + 12'345'678;
  EXPECT_EQ(CounterToMicroseconds(count, frequency), 30LL * 86400 * 1'000'000 + 1'234'567);
  EXPECT_EQ(CounterToMicroseconds(3, 3), 1'000'000);
}

TEST(SleepCountingClock, AddsTheTimeOnlyTheTickCountSawAsSleep) {
  struct Step {
    std::int64_t counter_ms, tick_count_ms, now_ms;
  };
  // The counter starts at 5 s, the tick count at 900 s of uptime.
  const Step steps[] = {
      {5'000, 900'000, 0},      {6'000, 901'016, 1'000},   // the tick count's steps are not sleep
      {6'500, 901'484, 1'500},  {7'000, 931'000, 30'950},  // 29 s asleep, counted less the slack
      {8'000, 932'010, 31'960},  // and kept; a step ahead adds at most a step
      {9'000, 932'990, 32'960},  // a tick count that lags again takes nothing back
  };
  SleepCountingClock clock(steps[0].counter_ms * kMs, steps[0].tick_count_ms * kMs);
  for (const Step& s : steps)
    EXPECT_EQ(clock.Now(s.counter_ms * kMs, s.tick_count_ms * kMs), s.now_ms * kMs)
        << "counter at " << s.counter_ms << " ms";

  // Ticks that fell due during the sleep are delivered on resume.
  TickSchedule schedule{0, 1000 * kMs, 2};
  EXPECT_EQ(schedule.Due(30'950 * kMs), 28u);
}

}  // namespace
