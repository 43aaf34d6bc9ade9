/*
 * Holds at most one window-system timer at a time; a nonzero id_ means one is running.
 */
#include "platform/components/timer.h"

TTimer::~TTimer() {
  Stop();
}

void TTimer::Start() {
  if (id_ != 0 || !Enabled || Interval <= 0) return;
  id_ = window_system_.StartTimer(Interval, [this] {
    if (OnTimer) OnTimer(this);
  });
}

void TTimer::Stop() {
  if (id_ == 0) return;
  window_system_.StopTimer(id_);
  id_ = 0;
}
