// How fast the link to the X server carries our bytes, seen end to end. A write to be timed
// is followed by a cheap request that the server answers (a marker): its reply says the server
// has taken all of the write, whatever the hops between (ssh, a proxy, TCP's socket buffers)
// kept in flight, which the local socket's queue knows nothing of. The time from the write's
// flush to that reply, less the round trip that a write of a few bytes takes, is what the link
// took to carry it. (A marker before the write would not time its start: a hop may hold it back
// with the write's first bytes, as ssh sends a read of up to 16 KB as one packet that the far
// end takes whole.) Pure: the backend sends the markers and tells when their replies came.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

class LinkMeter {
 public:
  // Writes smaller than this pass too soon to be timed against the round trip's jitter, so they
  // time the round trip instead.
  static constexpr std::uint64_t kLeastTimedBytes = 4096;
  // A link at least this fast passes any write of ours well within a tick, so its paints need
  // no markers.
  static constexpr double kFastBytesPerSecond = 1 << 20;

  // A write of `bytes`, begun at `begun_ns` (a steady clock's nanoseconds: before its first
  // byte went to the socket, which a link that does not read ahead takes only as fast as it
  // carries them), was flushed with its marker. One exchange at a time: the backend writes
  // nothing to be timed while one is in flight.
  void Sent(std::int64_t begun_ns, std::uint64_t bytes);
  // A marker went after bytes written at no known time: it is in flight until answered, and
  // times nothing.
  void SentUntimed();
  void Answered(std::int64_t now_ns);
  // The connection's set-up read `bytes` of the server's set-up data in `took_ns`. That rate
  // stands for the link until the first exchange is timed, so that a local server is known to
  // be fast from the start.
  void NoteSetup(std::uint64_t bytes, std::int64_t took_ns);
  // The bytes of an exchange that the server has not yet said it took.
  bool InFlight() const { return in_flight_; }

  // Bytes per second: the faster of the last two exchanges timed. So a link that has sped up
  // shows it at once, one that has slowed down shows it after the next exchange, and a single
  // exchange that a busy server answered late is outweighed by the one before. Until a small write
  // has timed the round trip, the exchanges count whole, which makes the link look slower. Before
  // the first exchange it is the set-up's rate, if noted; else there is none.
  std::optional<double> BytesPerSecond() const;
  // How many exchanges were timed.
  int Timed() const { return timed_; }
  // The last two exchanges timed the link alike though their sizes differ: its time grows with
  // the bytes, as a link's does. A server late because its machine is busy is late by as much
  // for a small write as for a large one, so its exchanges do not agree.
  bool Steady() const;
  // Whether the link is known to be fast (see kFastBytesPerSecond).
  bool Fast() const;
  // The quickest round trip of a small write seen so far.
  std::optional<std::int64_t> RoundTripNs() const { return round_trip_ns_; }

 private:
  struct Timing {
    std::uint64_t bytes = 0;
    std::int64_t took_ns = 0;  // from the flush to the marker's reply
  };
  double Rate(const Timing& timing) const;

  bool in_flight_ = false;
  bool timing_ = false;  // the exchange in flight is timed
  std::int64_t sent_ns_ = 0;
  std::uint64_t bytes_ = 0;
  std::optional<std::int64_t> round_trip_ns_;
  Timing last_, previous_;
  int timed_ = 0;
  std::optional<Timing> setup_;
};

// Which of the icon's images go now. Each image is one whole entry of the icon's property, so
// it goes in one piece: several images together where they all pass before the next tick at the
// link's rate, with room left for that tick's paint. An image that cannot pass before the next
// tick waits for the tick if it can pass between two. One that cannot is left out, with the
// larger ones after it, once the link is steady (two exchanges of different sizes timed it
// alike): it never fits. Where the exchanges disagree, one was late for another cause than its
// bytes, a busy server most likely, and the image goes after a tick all the same if it passes
// within two periods at the faster rate; else it waits for the next timed write.
struct IconStep {
  std::size_t send = 0;     // how many of the waiting images go now, from the first
  bool leave_rest = false;  // none goes: the waiting images are left out
};
struct IconTiming {
  std::optional<double> bytes_per_second;  // none: not measured yet
  int timed = 0;                           // exchanges timed
  bool steady = false;                     // see LinkMeter::Steady
  bool any_sent = false;                   // an image has gone already
  // The next tick, and its period; none without a timer.
  std::optional<std::int64_t> tick_in_ns, tick_period_ns;
};
// The room a tick's paint keeps before it: what an image may not take of the time to the tick.
inline constexpr std::int64_t kTickRoomNs = 150'000'000;
// `waiting`: the bytes of each waiting image, the smallest first.
IconStep NextIconStep(std::span<const std::uint64_t> waiting, const IconTiming& timing);
