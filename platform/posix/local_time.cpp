#include "platform/local_time.h"

#include <time.h>

void ReadTimeZone() {
  tzset();
}

bool ToLocalTime(std::time_t seconds, std::tm& local) {
  return localtime_r(&seconds, &local) != nullptr;
}
