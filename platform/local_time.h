// The C library's local time, without looking at the time zone each time: reading the zone
// anew (on glibc a stat of /etc/localtime) is asked for separately.
#pragma once

#include <ctime>

// Reads the time zone again (the TZ variable, the system's zone).
void ReadTimeZone();
// `seconds` since the epoch in the zone last read; false where the C library cannot say.
bool ToLocalTime(std::time_t seconds, std::tm& local);
