// The local time, without looking at the time zone each time: reading the zone anew is asked
// for separately.
#pragma once

#include <array>
#include <ctime>
#include <string>

// Reads the time zone again where it may have changed: the TZ variable, the system's zone, and
// the file that TZ names, which the C library reads again only when the variable changes.
class TimeZoneReader {
 public:
  void Read();

 private:
  // What the zone was last read from: TZ's value, and what identifies the file it names (on
  // POSIX: whether it is there, its device, inode, size and modification time).
  struct Source {
    std::string tz;
    std::array<long long, 6> file{};
    bool operator==(const Source&) const = default;
  };
  Source read_from_;
};

// `seconds` since the epoch in the zone last read; false where the system cannot say.
bool ToLocalTime(std::time_t seconds, std::tm& local);
