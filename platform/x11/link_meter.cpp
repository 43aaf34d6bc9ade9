#include "platform/x11/link_meter.h"

#include <algorithm>

namespace {

// The shortest time a timed write is taken to have needed, so that a rate stays finite.
constexpr std::int64_t kLeastPassNs = 100'000;
// Two exchanges time the link alike where their rates are this close and their sizes this far
// apart. The sizes must differ because a delay that does not grow with the bytes then shows as
// rates as far apart as the sizes.
constexpr double kSteadyRateRatio = 1.3;
constexpr double kSteadyBytesRatio = 1.5;
// A piece that passes this soon holds no tick back, whenever it goes.
constexpr std::int64_t kNegligibleNs = 20'000'000;

}  // namespace

void LinkMeter::Sent(std::int64_t begun_ns, std::uint64_t bytes) {
  in_flight_ = timing_ = true;
  sent_ns_ = begun_ns;
  bytes_ = bytes;
}

void LinkMeter::SentUntimed() {
  in_flight_ = true;
  timing_ = false;
}

void LinkMeter::Answered(std::int64_t now_ns) {
  if (!in_flight_) return;
  in_flight_ = false;
  if (!timing_) return;
  const std::int64_t took = now_ns - sent_ns_;
  if (bytes_ < kLeastTimedBytes) {
    round_trip_ns_ = round_trip_ns_ ? std::min(*round_trip_ns_, took) : took;
    return;
  }
  previous_ = last_;
  last_ = {bytes_, took};
  ++timed_;
}

double LinkMeter::Rate(const Timing& timing) const {
  const std::int64_t pass = timing.took_ns - round_trip_ns_.value_or(0);
  return static_cast<double>(timing.bytes) * 1e9 /
         static_cast<double>(std::max(pass, kLeastPassNs));
}

void LinkMeter::NoteSetup(std::uint64_t bytes, std::int64_t took_ns) {
  // A set-up of no bytes tells no rate.
  if (bytes > 0) setup_ = Timing{bytes, took_ns};
}

std::optional<double> LinkMeter::BytesPerSecond() const {
  if (timed_ == 0) {
    if (!setup_) return std::nullopt;
    return static_cast<double>(setup_->bytes) * 1e9 /
           static_cast<double>(std::max(setup_->took_ns, kLeastPassNs));
  }
  return timed_ == 1 ? Rate(last_) : std::max(Rate(last_), Rate(previous_));
}

bool LinkMeter::Steady() const {
  if (timed_ < 2) return false;
  const auto ratio = [](double a, double b) { return std::max(a, b) / std::min(a, b); };
  return ratio(static_cast<double>(last_.bytes), static_cast<double>(previous_.bytes)) >=
             kSteadyBytesRatio &&
         ratio(Rate(last_), Rate(previous_)) <= kSteadyRateRatio;
}

bool LinkMeter::Fast() const {
  const std::optional<double> rate = BytesPerSecond();
  return rate && *rate >= kFastBytesPerSecond;
}

IconStep NextIconStep(std::span<const std::uint64_t> waiting, const IconTiming& timing) {
  if (waiting.empty()) return {};
  // Without a tick there is nothing to hold back.
  if (!timing.tick_in_ns || !timing.tick_period_ns) return {waiting.size(), false};
  // On a link not measured yet, the smallest image goes alone: the window has an icon, and the
  // link is timed by it.
  if (!timing.bytes_per_second || !(*timing.bytes_per_second > 0))
    return {timing.any_sent ? 0u : 1u, false};
  // The time is capped, so that a rate near zero makes a long time, never one that wraps to a
  // short one.
  const auto pass_ns = [&](std::uint64_t bytes) {
    const double ns = static_cast<double>(bytes) * 1e9 / *timing.bytes_per_second;
    return ns < 1e18 ? static_cast<std::int64_t>(ns) : std::int64_t{1'000'000'000'000'000'000};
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
  // An image that fits between two ticks goes after the next one.
  if (first + kTickRoomNs <= *timing.tick_period_ns) return {};
  // The window has one image at least, however slow the link.
  if (!timing.any_sent) return {1, false};
  if (timing.steady) return {0, true};
  // Otherwise the image goes right after a tick, where it passes within two periods.
  if (first <= 2 * *timing.tick_period_ns &&
      *timing.tick_period_ns - *timing.tick_in_ns <= kTickRoomNs)
    return {1, false};
  return step;
}
