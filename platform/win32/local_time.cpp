#include "platform/local_time.h"

#include <time.h>

void ReadTimeZone() {
  _tzset();
}

bool ToLocalTime(std::time_t seconds, std::tm& local) {
  return localtime_s(&local, &seconds) == 0;
}
