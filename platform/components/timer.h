// A periodic timer that fires OnTimer from the message loop.
#pragma once

#include "platform/backend.h"
#include "platform/components/components.h"

class TTimer : public TComponent {
 public:
  // The window system whose message loop delivers the ticks.
  explicit TTimer(Backend& window_system) : window_system_(window_system) {}
  ~TTimer() override;
  int Interval = 1000;  // milliseconds
  bool Enabled = true;
  TNotifyEvent OnTimer;

  // Asks the window system for the timer when it should run; raises "No timers available".
  void Start();
  void Stop();
  bool Running() const { return id_ != 0; }

 private:
  Backend& window_system_;
  int id_ = 0;
};
