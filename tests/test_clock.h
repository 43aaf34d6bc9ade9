// A local clock that stands still at the time the test sets, and moves only when told.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/components/date_time.h"

class FixedClock final : public TLocalClock {
 public:
  TDateTime now = 0;
  TDateTime Now() const override { return now; }
  // Moves the time on by whole seconds, as a running clock does between two ticks. Rounded to
  // the millisecond each time, so that a day of steps adds up to no error.
  void Advance(int seconds) {
    double day = 0;
    const double fraction = std::modf(now, &day);
    std::int64_t ms = std::llround(fraction * kMSecsPerDay) + std::int64_t{seconds} * 1000;
    const std::int64_t days =
        ms >= 0 ? ms / kMSecsPerDay : -((kMSecsPerDay - 1 - ms) / kMSecsPerDay);
    ms -= days * kMSecsPerDay;
    now = day + static_cast<double>(days) + static_cast<double>(ms) / kMSecsPerDay;
  }
};
