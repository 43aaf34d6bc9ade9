#include "platform/components/date_time.h"

#include <chrono>
#include <cmath>

namespace {

// Milliseconds into the day. The count of days runs on through 1899-12-30, so before it the
// time of day is what lies above the day's start (floor), not the fraction's magnitude, which
// would run backwards. A value that rounds up to a whole day is midnight of the next.
std::int64_t TimeOfDayMSecs(TDateTime t) {
  const double into_day = t - std::floor(t);
  return std::llround(into_day * static_cast<double>(kMSecsPerDay)) % kMSecsPerDay;
}

}  // namespace

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond) {
  using namespace std::chrono;
  const sys_days date =
      year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                     std::chrono::day{static_cast<unsigned>(day)}};
  constexpr sys_days kEpoch =
      year_month_day{std::chrono::year{1899}, December, std::chrono::day{30}};
  const double days = static_cast<double>((date - kEpoch).count());
  const std::int64_t ms =
      ((static_cast<std::int64_t>(hour) * 60 + minute) * 60 + second) * 1000 + millisecond;
  return days + static_cast<double>(ms) / static_cast<double>(kMSecsPerDay);
}

std::uint16_t HourOf(TDateTime t) {
  return static_cast<std::uint16_t>(TimeOfDayMSecs(t) / 3'600'000);
}
std::uint16_t MinuteOf(TDateTime t) {
  return static_cast<std::uint16_t>(TimeOfDayMSecs(t) / 60'000 % 60);
}
std::uint16_t SecondOf(TDateTime t) {
  return static_cast<std::uint16_t>(TimeOfDayMSecs(t) / 1'000 % 60);
}
