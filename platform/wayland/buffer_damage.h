// What each of the window's two buffers still lacks, and what has changed since the last commit.
// A buffer is written only after the compositor has released it, so the one painted now must
// catch up with what changed while the other was shown. Areas are in the client's pixels;
// buffers are known by their index, 0 or 1.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "platform/damage.h"  // Rect, AddDamage

class BufferDamage {
 public:
  // A buffer that has missed more changes than this is repainted whole.
  static constexpr std::size_t kMaxMissingAreas = 16;

  // The client's area: changes are clipped to it.
  void SetClientSize(int width, int height) { whole_ = {0, 0, width, height}; }
  void Change(const Rect& area) { AddDamage(changed_, area.Intersect(whole_)); }
  void ChangeAll() { AddDamage(changed_, whole_); }
  // Both buffers are new: each lacks everything.
  void NewBuffers() { missing_ = {{{whole_}, {whole_}}}; }
  // One buffer is new: it lacks everything.
  void NewBuffer(int buffer) { missing_[buffer] = {whole_}; }
  bool Changed() const { return !changed_.empty(); }
  // The changes, taken out.
  std::vector<Rect> TakeChanged() {
    std::vector<Rect> taken;
    taken.swap(changed_);
    return taken;
  }
  // A change that waits for the next round (Ripen), whatever this round paints.
  void Later(const Rect& area) { AddDamage(later_, area.Intersect(whole_)); }
  void Ripen() {
    for (const Rect& area : later_) AddDamage(changed_, area);
    later_.clear();
  }

  // Of the buffers the compositor does not hold, the one that lacks the least (the one shown
  // last lacks nothing; on a tie the first); -1 where both are held.
  int Target(const std::array<bool, 2>& held) const {
    int target = -1;
    for (int i = 0; i < 2; ++i)
      if (!held[i] && (target < 0 || missing_[i].size() < missing_[target].size())) target = i;
    return target;
  }

  // The changes, taken out before painting (what a paint changes waits for the next commit),
  // and what to paint into `buffer`: what it lacks and the changes.
  struct Round {
    std::vector<Rect> changed, paint;
  };
  Round Take(int buffer) {
    Round round;
    round.changed.swap(changed_);
    round.paint = missing_[buffer];
    for (const Rect& area : round.changed) AddDamage(round.paint, area);
    return round;
  }
  // `buffer` was painted with a round's changes and shown: it lacks nothing, the other one the
  // changes as well, or everything once they are too many to keep.
  void Shown(int buffer, const std::vector<Rect>& changed) {
    missing_[buffer].clear();
    std::vector<Rect>& other = missing_[1 - buffer];
    for (const Rect& area : changed) AddDamage(other, area);
    if (other.size() > kMaxMissingAreas) other = {whole_};
  }

  const std::vector<Rect>& Missing(int buffer) const { return missing_[buffer]; }

 private:
  Rect whole_{};
  std::vector<Rect> changed_, later_;
  std::array<std::vector<Rect>, 2> missing_;
};
