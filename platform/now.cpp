#include <chrono>
#include <ctime>

#include "platform/date_time.h"

TDateTime TSystemClock::Now() const {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
  const int msec = static_cast<int>(ms - static_cast<long long>(seconds) * 1000);
  // One thread only, so the shared buffer of localtime is safe here and needs no #ifdef.
  const std::tm* local = std::localtime(&seconds);
  if (local == nullptr) return 0;
  return EncodeDateTime(local->tm_year + 1900, local->tm_mon + 1, local->tm_mday, local->tm_hour,
                        local->tm_min, local->tm_sec, msec);
}
