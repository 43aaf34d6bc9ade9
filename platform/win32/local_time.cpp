#include <windows.h>

#include "platform/local_time.h"

// The C run-time library would read the TZ variable in its own format, and a POSIX-style value
// such as "Europe/Warsaw", passed on by Wine or by Cygwin and MSYS shells, reads as UTC there.
// The system's own conversion ignores TZ and asks the active zone at every call, so there is
// nothing to read again.
void TimeZoneReader::Read() {}

bool ToLocalTime(std::time_t seconds, std::tm& local) {
  // FILETIME counts 100-nanosecond steps from 1601-01-01.
  constexpr long long kSecondsFrom1601To1970 = 11'644'473'600;
  const long long since_1601 = static_cast<long long>(seconds) + kSecondsFrom1601To1970;
  if (since_1601 < 0) return false;
  const unsigned long long steps = static_cast<unsigned long long>(since_1601) * 10'000'000ULL;
  FILETIME file{static_cast<DWORD>(steps & 0xFFFF'FFFFULL), static_cast<DWORD>(steps >> 32)};
  SYSTEMTIME utc{}, here{};
  if (!FileTimeToSystemTime(&file, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &here))
    return false;
  local = std::tm{};
  local.tm_year = here.wYear - 1900;
  local.tm_mon = here.wMonth - 1;
  local.tm_mday = here.wDay;
  local.tm_hour = here.wHour;
  local.tm_min = here.wMinute;
  local.tm_sec = here.wSecond;
  local.tm_wday = here.wDayOfWeek;
  return true;
}
