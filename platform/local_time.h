// The local time, in the zone last read: reading the zone anew is asked for separately.
#pragma once

#include <array>
#include <ctime>
#include <string>

// Reads the time zone again where it has changed: the TZ variable, the file it names, or the
// system's zone file without it. Cheap enough for every tick: where nothing changed, it only
// looks at the file's identity.
class TimeZoneReader {
 public:
  void Read();

 private:
  // What the zone was last read from: TZ's value, and what identifies the file it names or the
  // system's zone file (on POSIX: whether it is there, its device, inode, size and modification
  // time).
  struct Source {
    bool tz_set = false;
    std::string tz;
    std::array<long long, 6> file{};
    bool operator==(const Source&) const = default;
  };
  Source read_from_;
  bool read_once_ = false;
};

// `seconds` since the epoch in the zone last read; false where the system cannot say.
bool ToLocalTime(std::time_t seconds, std::tm& local);
