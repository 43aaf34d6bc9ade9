// Local date and time as the run-time library counts it.
#pragma once

#include <cstdint>

// Days since 1899-12-30 00:00; the fraction is the time of day.
using TDateTime = double;

inline constexpr std::int64_t kMSecsPerDay = 86'400'000;

// The local date and time now, to the whole millisecond.
TDateTime Now();

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond);

// The time of day is rounded to the whole millisecond, then split by truncating division.
std::uint16_t HourOf(TDateTime t);
std::uint16_t MinuteOf(TDateTime t);
std::uint16_t SecondOf(TDateTime t);
