// Where timer ticks fall: on the wall clock's grid, the next point found from the clock read at
// each tick.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "platform/tick_grid.h"

namespace {

constexpr std::int64_t kMs = 1'000'000;  // in nanoseconds
constexpr std::int64_t kSecond = 1000 * kMs;
constexpr std::int64_t kAt = 1'797'172'496 * kSecond;  // a whole second of 2026 since the epoch

struct GridCase {
  const char* name;
  std::int64_t now_ns;  // when the timer is started or the last tick came
  std::int64_t wait_ns;
  std::int64_t wait_ms;  // for timers that count milliseconds
};

void PrintTo(const GridCase& c, std::ostream* os) {
  *os << c.name;
}

class Grid : public ::testing::TestWithParam<GridCase> {};

TEST_P(Grid, NextTickFallsOnTheNextWholeSecond) {
  const GridCase& c = GetParam();
  EXPECT_EQ(NanosecondsToNextTick(c.now_ns, kSecond), c.wait_ns);
  EXPECT_EQ(MillisecondsToNextTick(c.now_ns, kSecond), c.wait_ms);
  EXPECT_EQ((c.now_ns + c.wait_ns) % kSecond, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Grid,
    ::testing::Values(GridCase{"started_on_a_whole_second", kAt, kSecond, 1000},
                      GridCase{"started_a_millisecond_after", kAt + kMs, 999 * kMs, 999},
                      GridCase{"started_just_before", kAt - 1, 1, 1},
                      // Rounded up: a timer of milliseconds must not fire before the second begins.
                      GridCase{"started_mid_millisecond", kAt + 400 * kMs + 1, 600 * kMs - 1, 600},
                      GridCase{"tick_on_time", kAt + 2 * kMs, 998 * kMs, 998},
                      // However late, one tick; the next is back on the grid.
                      GridCase{"late_wake_up", kAt + 2300 * kMs, 700 * kMs, 700},
                      GridCase{"time_asleep", kAt + 3 * 3600 * kSecond + 250 * kMs, 750 * kMs, 750},
                      // The clock stepped back 10 min and 0.4 s: the grid moves with it at once.
                      GridCase{"clock_stepped", kAt - 600 * kSecond - 400 * kMs, 400 * kMs, 400},
                      GridCase{"before_the_epoch", -kSecond - 300 * kMs, 300 * kMs, 300}),
    [](const ::testing::TestParamInfo<GridCase>& info) { return std::string(info.param.name); });

TEST(Grid, OtherPeriodsFallOnTheirOwnMultiples) {
  EXPECT_EQ(NanosecondsToNextTick(kAt + 30 * kMs, 250 * kMs), 220 * kMs);
  EXPECT_EQ(NanosecondsToNextTick(kAt + 30 * kMs, 60 * kSecond), 4 * kSecond - 30 * kMs);
}

}  // namespace
