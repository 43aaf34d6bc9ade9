#include "platform/x11/link_meter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr std::int64_t kMs = 1'000'000;

// One timed write: its bytes, when it was flushed, and when its marker's reply was read (ms).
struct Exchange {
  std::uint64_t bytes;
  double sent_ms, answered_ms;
};

struct MeterCase {
  std::string name;
  std::vector<Exchange> exchanges;
  double least, most;   // the rate after them, bytes per second; 0: none
  bool steady = false;  // the last two agree
  // The connection's set-up, where noted first: its bytes and time (ms).
  std::uint64_t setup_bytes = 0;
  double setup_ms = 0;
};

std::int64_t Ns(double ms) {
  return static_cast<std::int64_t>(ms * kMs);
}

// At 56 kbit/s, 7,000 bytes take 1 s.
std::vector<MeterCase> MeterCases() {
  return {
      // A round trip of 80 ms (40 ms each way), timed by a write of a few bytes, is taken off.
      {"latency of 40 ms each way", {{8, 0, 80}, {7000, 1000, 2080}}, 6900, 7100},
      // Before a small write has timed it, the exchange counts whole: the link looks slower.
      {"latency not timed yet", {{7000, 0, 1080}}, 6400, 6500},
      // A hop that takes the whole write at once changes nothing: the server still receives it
      // at the link's pace, and answers the marker when it has.
      {"a hop that buffers", {{8, 0, 1}, {14000, 100, 2101}, {5600, 3000, 3801}}, 6900, 7100, true},
      // Replies that a hop lets through only every 100 ms: each time is off by that much at most.
      {"replies in bursts of 100 ms",
       {{8, 0, 100}, {7000, 1000, 2100}, {14000, 3000, 5100}},
       6300,
       7800,
       true},
      // A busy local server answers one write late; the next one it takes at once, as it does
      // every write when it is not busy: the faster of the two counts.
      {"a busy local server",
       {{8, 0, 0.2}, {16400, 1000, 1200}, {65600, 2000, 2001}},
       LinkMeter::kFastBytesPerSecond,
       1e12},
      {"a local server", {{10000, 0, 0.2}}, LinkMeter::kFastBytesPerSecond, 1e12},
      // From 7,000 to 125,000 bytes per second: seen at once.
      {"a link that speeds up",
       {{8, 0, 80}, {7000, 1000, 2080}, {62500, 3000, 3580}},
       124000,
       126000},
      // And back: the faster of the last two still counts after one slow exchange...
      {"a link that slows down, one exchange on",
       {{8, 0, 80}, {62500, 1000, 1580}, {7000, 2000, 3080}},
       124000,
       126000},
      // ...and the slow rate after two.
      {"a link that slows down, two exchanges on",
       {{8, 0, 80}, {62500, 1000, 1580}, {7000, 2000, 3080}, {14000, 4000, 6080}},
       6900,
       7100,
       true},
      // The connection's set-up stands for the link until an exchange is timed: 8 KB of a local
      // server's set-up data in half a millisecond, or in 1.2 s over the link of 56 kbit/s.
      {"a local server's set-up", {}, LinkMeter::kFastBytesPerSecond, 1e12, false, 8400, 0.5},
      {"a slow link's set-up", {}, 6900, 7100, false, 8400, 1200},
      {"a set-up, then an exchange",
       {{8, 0, 80}, {7000, 1000, 2080}},
       6900,
       7100,
       false,
       8400,
       0.5},
      // Small writes tell the round trip only.
      {"small writes only", {{8, 0, 80}, {3000, 1000, 1200}}, 0, 0},
  };
}

TEST(LinkMeter, TimesTheLinkByTheRepliesToMarkers) {
  for (const MeterCase& c : MeterCases()) {
    SCOPED_TRACE(c.name);
    LinkMeter meter;
    if (c.setup_bytes > 0) meter.NoteSetup(c.setup_bytes, Ns(c.setup_ms));
    for (const Exchange& e : c.exchanges) {
      meter.Sent(Ns(e.sent_ms), e.bytes);
      EXPECT_TRUE(meter.InFlight());
      meter.Answered(Ns(e.answered_ms));
      EXPECT_FALSE(meter.InFlight());
    }
    const std::optional<double> rate = meter.BytesPerSecond();
    if (c.most == 0) {
      EXPECT_FALSE(rate) << *rate;
      continue;
    }
    ASSERT_TRUE(rate);
    EXPECT_GE(*rate, c.least);
    EXPECT_LE(*rate, c.most);
    EXPECT_EQ(meter.Fast(), *rate >= LinkMeter::kFastBytesPerSecond);
    EXPECT_EQ(meter.Steady(), c.steady);
  }
}

// The property's bytes of the clock's six icon images (request header, width, height, pixels).
std::vector<std::uint64_t> IconBytes(std::vector<int> sides) {
  std::vector<std::uint64_t> bytes;
  for (const int side : sides) bytes.push_back(24 + 8 + 4ull * side * side);
  return bytes;
}

struct StepCase {
  std::string name;
  std::vector<int> waiting;  // sides, the smallest first
  IconTiming timing;
  IconStep want;
};

TEST(LinkMeter, SendsTheIconInPiecesThatPassBetweenTicks) {
  constexpr std::int64_t kSecond = 1000 * kMs;
  const std::vector<int> all{16, 32, 48, 64, 128, 256};
  const std::vector<StepCase> cases{
      {"a local server: all at once",
       all,
       {100e6, 1, false, false, 500 * kMs, kSecond},
       {6, false}},
      {"a local server, the tick 5 ms away: still all",
       all,
       {100e6, 1, false, false, 5 * kMs, kSecond},
       {6, false}},
      {"without a timer: all", all, {7000, 2, true, true, {}, {}}, {6, false}},
      {"unmeasured: the smallest alone",
       all,
       {{}, 0, false, false, 900 * kMs, kSecond},
       {1, false}},
      {"unmeasured, one sent: nothing",
       {32, 48},
       {{}, 0, false, true, 900 * kMs, kSecond},
       {0, false}},
      // A rate of nothing is no measure, and one near it a very long time, never a wrapped one.
      {"a rate of nothing: as unmeasured",
       all,
       {0.0, 0, false, false, 900 * kMs, kSecond},
       {1, false}},
      {"a rate near nothing, one sent: nothing",
       {32, 48},
       {1e-9, 1, false, true, 900 * kMs, kSecond},
       {0, false}},
      // 1 Mbit/s: up to 128 px in one piece after a tick; 256 px would take 2.1 s.
      {"1 Mbit/s after a tick", all, {125000, 1, false, false, 950 * kMs, kSecond}, {5, false}},
      {"1 Mbit/s, 256 px left", {256}, {125000, 2, true, true, 950 * kMs, kSecond}, {0, true}},
      // 56 kbit/s: 16 px (0.15 s) fits before a tick 0.8 s away, 16 and 32 px together do not.
      {"56 kbit/s, the first", all, {7000, 1, false, false, 800 * kMs, kSecond}, {1, false}},
      {"56 kbit/s, the tick too near: after it",
       {32, 48, 64, 128, 256},
       {7000, 2, true, true, 300 * kMs, kSecond},
       {0, false}},
      {"56 kbit/s, after a tick",
       {32, 48, 64, 128, 256},
       {7000, 2, true, true, 990 * kMs, kSecond},
       {1, false}},
      // 48 px takes 1.3 s: more than a period. On a steady link it never fits.
      {"56 kbit/s, 48 px, steady",
       {48, 64, 128, 256},
       {7000, 2, true, true, 990 * kMs, kSecond},
       {0, true}},
      // Where the last two exchanges disagree (a busy server), it goes after a tick all the same
      // when it passes within two periods at the faster rate...
      {"48 px, exchanges that disagree, after a tick",
       {48, 64, 128, 256},
       {7000, 2, false, true, 990 * kMs, kSecond},
       {1, false}},
      {"48 px, exchanges that disagree, mid-period",
       {48, 64, 128, 256},
       {7000, 2, false, true, 500 * kMs, kSecond},
       {0, false}},
      // ...and waits for the next timed write where it does not.
      {"64 px, exchanges that disagree",
       {64, 128, 256},
       {7000, 2, false, true, 990 * kMs, kSecond},
       {0, false}},
      {"64 px, timed once", {64, 128, 256}, {7000, 1, false, true, 990 * kMs, kSecond}, {0, false}},
      // However slow the link, the window gets one image.
      {"8 kbit/s, nothing sent", all, {1000, 1, false, false, 990 * kMs, kSecond}, {1, false}},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    const IconStep step = NextIconStep(IconBytes(c.waiting), c.timing);
    EXPECT_EQ(step.send, c.want.send);
    EXPECT_EQ(step.leave_rest, c.want.leave_rest);
  }
}

}  // namespace
