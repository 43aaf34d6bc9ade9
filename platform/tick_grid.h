// Where the ticks of a timer fall: on the grid of the system's real-time clock, at every
// multiple of the period counted from the epoch. A 1000 ms timer so ticks as each second of the
// system clock begins, which is also when the local time's second changes (zone offsets are
// whole seconds). Every backend waits the same way: once, to the next grid point, and again at
// each tick from the clock read then (a periodic timer of the system would drift from the grid or
// miss a step of the clock). So a late wake-up, a sleep, a stopped process or a step of the clock
// gives one tick at once and puts the next one back on the grid.
#pragma once

#include <cstdint>

// Nanoseconds from `now_ns` (since the epoch) to the next grid point after it: a whole period
// when `now_ns` lies on the grid. `period_ns` > 0.
constexpr std::int64_t NanosecondsToNextTick(std::int64_t now_ns, std::int64_t period_ns) {
  std::int64_t into = now_ns % period_ns;
  if (into < 0) into += period_ns;  // before the epoch
  return period_ns - into;
}

// The same in whole milliseconds for timers that count them: rounded up, so that the timer
// never fires before the grid point, and at least 1, because a zero wait would not wait.
constexpr std::int64_t MillisecondsToNextTick(std::int64_t now_ns, std::int64_t period_ns) {
  const std::int64_t wait_ns = NanosecondsToNextTick(now_ns, period_ns);
  return wait_ns <= 1'000'000 ? 1 : (wait_ns + 999'999) / 1'000'000;
}
