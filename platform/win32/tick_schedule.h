// Drift-free periodic ticks: the n-th tick is due at start + n * period on a monotonic clock,
// so a late timer message neither loses ticks nor pushes the later ones back.
#pragma once

#include <cstdint>

struct TickSchedule {
  std::int64_t start_us = 0;
  std::int64_t period_us = 1;  // > 0
  std::uint64_t delivered = 0;

  // Ticks due at `now_us` that have not been delivered yet.
  std::uint64_t Due(std::int64_t now_us) const {
    if (now_us < start_us) return 0;
    const auto passed = static_cast<std::uint64_t>((now_us - start_us) / period_us);
    return passed > delivered ? passed - delivered : 0;
  }

  // Milliseconds from `now_us` to the first tick not yet delivered, rounded up so that the
  // timer never fires before it; at least 1, because a zero wait would spin.
  std::int64_t DelayMs(std::int64_t now_us) const {
    const std::int64_t next = start_us + static_cast<std::int64_t>(delivered + 1) * period_us;
    const std::int64_t wait_us = next - now_us;
    if (wait_us <= 1000) return 1;
    return (wait_us + 999) / 1000;
  }
};

// Microseconds from a tick counter and its frequency, without the overflow of count * 10^6
// (which a 10 MHz counter reaches after ten days of uptime).
inline std::int64_t CounterToMicroseconds(std::int64_t count, std::int64_t frequency) {
  return count / frequency * 1000000 + count % frequency * 1000000 / frequency;
}

// The schedule's clock, which must go on while the machine sleeps, so that the ticks that fell
// due meanwhile are delivered on resume. The performance counter is precise but need not count
// sleep; the tick count does, in steps of 10 to 16 ms. What the tick count gains on the counter
// beyond its steps is sleep, and is added to the counter's time.
class SleepCountingClock {
 public:
  static constexpr std::int64_t kTickCountSlackUs = 50'000;  // well above its steps

  SleepCountingClock(std::int64_t counter_us, std::int64_t tick_count_us)
      : counter_start_(counter_us), tick_count_start_(tick_count_us) {}

  // Microseconds since the start, from both clocks read now.
  std::int64_t Now(std::int64_t counter_us, std::int64_t tick_count_us) {
    const std::int64_t awake = counter_us - counter_start_;
    const std::int64_t gained = tick_count_us - tick_count_start_ - awake - kTickCountSlackUs;
    if (gained > slept_) slept_ = gained;
    return awake + slept_;
  }

 private:
  std::int64_t counter_start_;
  std::int64_t tick_count_start_;
  std::int64_t slept_ = 0;
};
