#include "platform/local_time.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

namespace {

// The file glibc reads for a TZ value: a path as it stands, a name under the zone folder. A rule
// such as "CET-1CEST" names no file, and stays unread.
std::string ZoneFile(std::string tz) {
  if (!tz.empty() && tz.front() == ':') tz.erase(0, 1);
  if (tz.empty() || tz.front() == '/') return tz;
  const char* folder = getenv("TZDIR");
  return std::string(folder != nullptr && *folder != '\0' ? folder : "/usr/share/zoneinfo") + "/" +
         tz;
}

std::array<long long, 6> Identify(const std::string& path) {
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0) return {};
  return {1,
          static_cast<long long>(st.st_dev),
          static_cast<long long>(st.st_ino),
          static_cast<long long>(st.st_size),
          static_cast<long long>(st.st_mtim.tv_sec),
          static_cast<long long>(st.st_mtim.tv_nsec)};
}

}  // namespace

void TimeZoneReader::Read() {
  const char* tz = getenv("TZ");
  // Without TZ glibc reads /etc/localtime again itself once its identity or time changes.
  if (tz == nullptr || *tz == '\0') {
    read_from_ = {};
    tzset();
    return;
  }
  const Source now{tz, Identify(ZoneFile(tz))};
  if (now.tz == read_from_.tz && now.file != read_from_.file) {
    // The same TZ naming a replaced file: glibc keeps its zone while the string is unchanged,
    // so another value in between makes it read the file anew.
    setenv("TZ", "UTC0", 1);
    tzset();
    setenv("TZ", now.tz.c_str(), 1);
  }
  tzset();
  read_from_ = now;
}

bool ToLocalTime(std::time_t seconds, std::tm& local) {
  return localtime_r(&seconds, &local) != nullptr;
}
