#include "platform/x11/link_meter.h"

#include <algorithm>

namespace {

// Replies read closer together than this came in one burst: the time between them says nothing.
constexpr std::int64_t kTogetherNs = 1'000'000;
// The shortest time a timed write is taken to have needed, so that a rate stays finite.
constexpr std::int64_t kLeastPassNs = 100'000;
// Two exchanges time the link alike where their rates are this close, and their sizes this far
// apart: a delay that does not grow with the bytes then shows as rates as far apart as the
// sizes.
constexpr double kSteadyRateRatio = 1.3;
constexpr double kSteadyBytesRatio = 1.5;
// A piece that passes this soon holds no tick back, whenever it goes.
constexpr std::int64_t kNegligibleNs = 20'000'000;

}  // namespace

void LinkMeter::Sent(std::int64_t now_ns, std::uint64_t bytes) {
  in_flight_ = true;
  sent_ns_ = now_ns;
  first_ns_.reset();
  bytes_ = bytes;
}

void LinkMeter::FirstAnswered(std::int64_t now_ns) {
  if (!in_flight_ || first_ns_) return;
  first_ns_ = now_ns;
  const std::int64_t round_trip = now_ns - sent_ns_;
  round_trip_ns_ = round_trip_ns_ ? std::min(*round_trip_ns_, round_trip) : round_trip;
}

void LinkMeter::LastAnswered(std::int64_t now_ns) {
  if (!in_flight_) return;
  if (!first_ns_) FirstAnswered(now_ns);
  in_flight_ = false;
  if (bytes_ < kLeastTimedBytes) return;
  // Between the replies the link carried the write, latency and buffers apart. Replies that
  // came together (a server that had every byte at once, or a hop that holds replies back)
  // hide its time in the round trip: the whole exchange less the quickest round trip seen then
  // bounds it from above.
  std::int64_t pass = now_ns - *first_ns_;
  if (pass < kTogetherNs) pass = now_ns - sent_ns_ - *round_trip_ns_;
  const double rate =
      static_cast<double>(bytes_) * 1e9 / static_cast<double>(std::max(pass, kLeastPassNs));
  previous_rate_ = last_rate_;
  last_rate_ = rate;
  previous_bytes_ = last_bytes_;
  last_bytes_ = bytes_;
  ++timed_;
}

std::optional<double> LinkMeter::BytesPerSecond() const {
  if (timed_ == 0) return std::nullopt;
  return timed_ == 1 ? last_rate_ : std::max(last_rate_, previous_rate_);
}

bool LinkMeter::Steady() const {
  if (timed_ < 2) return false;
  const auto ratio = [](double a, double b) { return std::max(a, b) / std::min(a, b); };
  return ratio(static_cast<double>(last_bytes_), static_cast<double>(previous_bytes_)) >=
             kSteadyBytesRatio &&
         ratio(last_rate_, previous_rate_) <= kSteadyRateRatio;
}

bool LinkMeter::Fast() const {
  const std::optional<double> rate = BytesPerSecond();
  return rate && *rate >= kFastBytesPerSecond;
}

IconStep NextIconStep(std::span<const std::uint64_t> waiting, const IconTiming& timing) {
  if (waiting.empty()) return {};
  // Without a tick there is nothing to hold back.
  if (!timing.tick_in_ns || !timing.tick_period_ns) return {waiting.size(), false};
  // Unmeasured, one image goes, the smallest: the window has an icon, and the link is timed.
  if (!timing.bytes_per_second) return {timing.any_sent ? 0u : 1u, false};
  const auto pass_ns = [&](std::uint64_t bytes) {
    return static_cast<std::int64_t>(static_cast<double>(bytes) * 1e9 / *timing.bytes_per_second);
  };
  const auto fits = [&](std::int64_t pass) {
    return pass <= kNegligibleNs || pass + kTickRoomNs <= *timing.tick_in_ns;
  };
  IconStep step;
  std::uint64_t bytes = 0;
  for (const std::uint64_t image : waiting) {
    if (!fits(pass_ns(bytes + image))) break;
    bytes += image;
    ++step.send;
  }
  if (step.send > 0) return step;
  const std::int64_t first = pass_ns(waiting.front());
  // It fits between two ticks: after the next one.
  if (first + kTickRoomNs <= *timing.tick_period_ns) return {};
  // The window has one image at least, however slow the link.
  if (!timing.any_sent) return {1, false};
  if (timing.steady) return {0, true};
  // Right after a tick, where it passes within two periods.
  if (first <= 2 * *timing.tick_period_ns &&
      *timing.tick_period_ns - *timing.tick_in_ns <= kTickRoomNs)
    return {1, false};
  return step;
}
