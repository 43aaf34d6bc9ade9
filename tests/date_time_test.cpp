// The local-time service: date encoding, the split into hours, minutes and seconds, Now.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "platform/components/date_time.h"

namespace {

TEST(DateTime, EncodesDaysSince18991230) {
  EXPECT_EQ(EncodeDateTime(1899, 12, 30, 0, 0, 0, 0), 0.0);
  EXPECT_EQ(EncodeDateTime(2000, 1, 1, 0, 0, 0, 0), 36526.0);
  EXPECT_EQ(EncodeDateTime(2000, 1, 1, 18, 0, 0, 0), 36526.75);
  EXPECT_EQ(EncodeDateTime(1899, 12, 29, 0, 0, 0, 0), -1.0);
}

struct SplitCase {
  TDateTime t;
  int h, m, s;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
  *os << c.h << ':' << c.m << ':' << c.s;
}

class Split : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Split, RoundsToTheMillisecondThenTruncates) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(HourOf(c.t), c.h);
  EXPECT_EQ(MinuteOf(c.t), c.m);
  EXPECT_EQ(SecondOf(c.t), c.s);
}

constexpr double kMs = 1.0 / 86'400'000;

INSTANTIATE_TEST_SUITE_P(
    Table, Split,
    ::testing::Values(
        SplitCase{EncodeDateTime(2026, 12, 15, 7, 5, 3, 0), 7, 5, 3},
        SplitCase{EncodeDateTime(2026, 12, 15, 12, 0, 0, 999), 12, 0, 0},
        SplitCase{EncodeDateTime(2026, 12, 15, 23, 59, 59, 999), 23, 59, 59},
        // A hair below a whole second is that second once rounded.
        SplitCase{EncodeDateTime(2026, 12, 15, 13, 0, 0, 0) - 0.4 * kMs, 13, 0, 0},
        SplitCase{EncodeDateTime(2026, 12, 15, 12, 59, 59, 999) + 0.4 * kMs, 12, 59, 59},
        // Before 1899-12-30 the days count on through it: -1.25 is 18:00 of
        // 1899-12-28, and the time of day runs forwards.
        SplitCase{-1.25, 18, 0, 0}, SplitCase{EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), 6, 0, 0},
        SplitCase{EncodeDateTime(1800, 1, 1, 23, 59, 59, 0), 23, 59, 59},
        SplitCase{EncodeDateTime(1800, 1, 1, 23, 59, 59, 999) + 0.4 * kMs, 23, 59, 59},
        SplitCase{EncodeDateTime(1899, 12, 29, 23, 59, 59, 999) + 0.6 * kMs, 0, 0, 0},
        // Rounding up to a whole day is midnight, never hour 24.
        SplitCase{36526.0 - 0.2 * kMs, 0, 0, 0}),
    [](const ::testing::TestParamInfo<SplitCase>& info) {
      const SplitCase& c = info.param;
      char name[32];
      std::snprintf(name, sizeof name, "Case%zu_Is%02d%02d%02d", info.index, c.h, c.m, c.s);
      return std::string(name);
    });

TEST(DateTime, NowIsTheLocalClock) {
  const std::time_t before = std::time(nullptr);
  const TDateTime now = TSystemClock().Now();
  const std::time_t after = std::time(nullptr);
  std::tm local = *std::localtime(&before);
  const TDateTime expected = EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                            local.tm_hour, local.tm_min, local.tm_sec, 0);
  EXPECT_GE(now, expected);
  EXPECT_LE(now, expected + static_cast<double>(after - before + 1) / 86400.0);
  // Whole milliseconds only.
  const double ms = (now - std::floor(now)) * 86'400'000;
  EXPECT_NEAR(ms, std::round(ms), 1e-3);
}

// The zone is looked at on every reading: a change shows at the next one, a second later. A TZ
// naming a file follows that file's replacement, which glibc alone does not while TZ stays,
// and a file written twice within one second, which glibc's own check takes as unchanged.
enum class Change { kRenamedOver, kOverwritten, kDeleted, kTzSetToAnotherFile };

struct ZoneChange {
  const char* name;
  const char* tz_prefix;    // before the file's path
  const char* zone_before;  // installed first
  Change change;
  int hour_before, hour_after;  // at 12:00:10 and 12:00:11 UTC
};

void PrintTo(const ZoneChange& c, std::ostream* os) {
  *os << c.name;
}

class SystemClockZone : public ::testing::TestWithParam<ZoneChange> {
 protected:
  void SetUp() override {
    if (const char* tz = getenv("TZ")) tz_before_ = tz;
    zones_ = "/usr/share/zoneinfo";
    if (!std::filesystem::exists(zones_ / "Etc/UTC") ||
        !std::filesystem::exists(zones_ / "Asia/Tokyo"))
      GTEST_SKIP() << "no zone files in " << zones_;
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("zegar_zone_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + GetParam().name);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    if (tz_before_)
      setenv("TZ", tz_before_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // Copies a zone file into place by renaming a new file over the old, as packages replace it.
  void Install(const char* zone, const std::filesystem::path& to) {
    const std::filesystem::path next = to.string() + ".new";
    std::filesystem::copy_file(zones_ / zone, next,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(next, to);
  }

  std::optional<std::string> tz_before_;
  std::filesystem::path zones_, dir_;
};

TEST_P(SystemClockZone, ChangeShowsAtTheNextReading) {
  const ZoneChange& c = GetParam();
  const std::filesystem::path zone = dir_ / "zone";
  Install(c.zone_before, zone);
  const std::string tz = std::string(c.tz_prefix) + zone.string();
  setenv("TZ", tz.c_str(), 1);

  // 2026-01-15 12:00:10 UTC; Tokyo is nine hours ahead.
  std::int64_t ms = 1'768'478'410'000;
  const TSystemClock clock([&] { return ms; });
  EXPECT_EQ(HourOf(clock.Now()), c.hour_before);
  EXPECT_EQ(HourOf(clock.Now()), c.hour_before) << "read again with nothing changed";

  switch (c.change) {
    case Change::kRenamedOver:
      Install("Asia/Tokyo", zone);
      break;
    case Change::kOverwritten:
      // Within the second the file was written in: the same inode and whole-second time.
      std::filesystem::copy_file(zones_ / "Asia/Tokyo", zone,
                                 std::filesystem::copy_options::overwrite_existing);
      break;
    case Change::kDeleted:
      std::filesystem::remove(zone);
      break;
    case Change::kTzSetToAnotherFile: {
      Install("Asia/Tokyo", dir_ / "other");
      const std::string other = std::string(c.tz_prefix) + (dir_ / "other").string();
      setenv("TZ", other.c_str(), 1);
      break;
    }
  }
  ms += 1'000;  // 12:00:11, the next tick
  EXPECT_EQ(HourOf(clock.Now()), c.hour_after);
  EXPECT_EQ(SecondOf(clock.Now()), 11);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SystemClockZone,
    ::testing::Values(
        ZoneChange{"renamed_over", "", "Etc/UTC", Change::kRenamedOver, 12, 21},
        ZoneChange{"renamed_over_colon", ":", "Etc/UTC", Change::kRenamedOver, 12, 21},
        ZoneChange{"overwritten", "", "Etc/UTC", Change::kOverwritten, 12, 21},
        // No file: glibc takes the name as a rule it cannot read, that is UTC.
        ZoneChange{"deleted", "", "Asia/Tokyo", Change::kDeleted, 21, 12},
        ZoneChange{"tz_set_to_another_file", "", "Etc/UTC", Change::kTzSetToAnotherFile, 12, 21}),
    [](const ::testing::TestParamInfo<ZoneChange>& info) { return std::string(info.param.name); });

}  // namespace
