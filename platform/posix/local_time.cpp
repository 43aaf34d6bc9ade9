#include "platform/local_time.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

namespace {

// The file glibc reads for a TZ value: a path as it stands, a name under the zone folder, and
// /etc/localtime without TZ. A rule such as "CET-1CEST" names no file, and stays unread.
std::string ZoneFile(const char* tz) {
  if (tz == nullptr) return "/etc/localtime";
  std::string name = tz;
  if (!name.empty() && name.front() == ':') name.erase(0, 1);
  if (name.empty() || name.front() == '/') return name;
  const char* folder = getenv("TZDIR");
  return std::string(folder != nullptr && *folder != '\0' ? folder : "/usr/share/zoneinfo") + "/" +
         name;
}

// stat follows the links, so a link pointed elsewhere shows as another file.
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

// One stat a call, and nothing more while the zone stays: glibc's own check, which tzset makes
// without TZ, compares the modification time in whole seconds only, so it misses a file written
// twice within one second, and with TZ set it makes none at all.
void TimeZoneReader::Read() {
  const char* tz = getenv("TZ");
  const Source now{tz != nullptr, tz != nullptr ? tz : "", Identify(ZoneFile(tz))};
  if (read_once_ && now == read_from_) return;
  if (read_once_ && now.tz_set == read_from_.tz_set && now.tz == read_from_.tz) {
    // The same TZ, or none, with a changed file: glibc keeps its zone while the variable reads
    // the same, so another value in between makes it read the file anew.
    setenv("TZ", "UTC0", 1);
    tzset();
    if (now.tz_set)
      setenv("TZ", now.tz.c_str(), 1);
    else
      unsetenv("TZ");
  }
  tzset();
  read_from_ = now;
  read_once_ = true;
}

bool ToLocalTime(std::time_t seconds, std::tm& local) {
  return localtime_r(&seconds, &local) != nullptr;
}
