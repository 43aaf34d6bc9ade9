// One line per check ("ok - ...", "not ok - ..." or "skip - ...") and the count of failures for
// the exit code.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

inline int failures = 0;

inline void Check(bool ok, const std::string& what, const std::string& detail = {}) {
  if (ok)
    std::printf("ok - %s\n", what.c_str());
  else {
    ++failures;
    std::printf("not ok - %s%s%s\n", what.c_str(), detail.empty() ? "" : ": ", detail.c_str());
  }
  std::fflush(stdout);
}

// A check that cannot be made here, and why.
inline void Skip(const std::string& what, const std::string& why) {
  std::printf("skip - %s: %s\n", what.c_str(), why.c_str());
  std::fflush(stdout);
}

// Appends, never prepends: g++ 12 warns falsely at -O3 about a literal + std::string.
inline std::string Join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const std::string_view part : parts) out.append(part);
  return out;
}
