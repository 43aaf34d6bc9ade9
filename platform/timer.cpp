/*
 * Calls OnTimer from a single window-system timer; id_ is zero while stopped.
 */
#include "platform/timer.h"

#include "platform/application.h"

// The tick captures this, so it must end first.
TTimer::~TTimer() { Stop(); }

void TTimer::Start() {
  if (id_ != 0 || !Enabled || Interval <= 0) return;
  id_ = Application->WindowSystem().StartTimer(Interval, [this] {
    if (OnTimer) OnTimer(this);
  });
}

void TTimer::Stop() {
  if (id_ == 0) return;
  Application->WindowSystem().StopTimer(id_);
  id_ = 0;
}
