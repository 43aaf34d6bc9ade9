// Local date and time as the run-time library counts it.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "platform/local_time.h"

// Days since 1899-12-30 00:00; the fraction is the time of day.
using TDateTime = double;

inline constexpr std::int64_t kMSecsPerDay = 86'400'000;

// Where the local date and time come from; handed to the application, which hands it to its
// forms.
class TLocalClock {
 public:
  virtual ~TLocalClock() = default;
  // The local date and time now, to the whole millisecond.
  virtual TDateTime Now() const = 0;
};

// The system's real-time clock in the local time zone.
class TSystemClock final : public TLocalClock {
 public:
  // Milliseconds since the epoch.
  using EpochClock = std::function<std::int64_t()>;
  static std::int64_t SystemEpochMs();

  // A test passes a clock of its own to step through time.
  explicit TSystemClock(EpochClock epoch_ms = SystemEpochMs) : epoch_ms_(std::move(epoch_ms)) {}
  TDateTime Now() const override;

 private:
  EpochClock epoch_ms_;
  mutable TimeZoneReader zone_;
};

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond);

// The time of day is rounded to the whole millisecond, then split by truncating division.
std::uint16_t HourOf(TDateTime t);
std::uint16_t MinuteOf(TDateTime t);
std::uint16_t SecondOf(TDateTime t);
