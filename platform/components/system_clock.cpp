// TSystemClock of date_time.h: the system's real-time clock read in the local time zone.
#include <chrono>
#include <cstdint>
#include <ctime>

#include "platform/components/date_time.h"
#include "platform/local_time.h"

std::int64_t TSystemClock::SystemEpochMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

TDateTime TSystemClock::Now() const {
  const std::int64_t ms = epoch_ms_();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
  const int msec = static_cast<int>(ms - static_cast<long long>(seconds) * 1000);
  // At every reading, so that a new zone shows at the next tick: where the zone stays, this
  // costs one stat of its file. Daylight saving needs no new reading: its rules are in the zone.
  zone_.Read();
  std::tm local{};
  if (!ToLocalTime(seconds, local)) return 0;
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, local.tm_sec, msec);
}
