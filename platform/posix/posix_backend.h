// What the Linux backends share: their timers and their end are the poll loop's, and an error
// a handler raised, or what a backend works around, is told on stderr in one line, after which
// the loop goes on.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "platform/backend.h"
#include "platform/posix/event_loop.h"

class PosixBackend : public Backend {
 public:
  int StartTimer(int interval_ms, std::function<void()> tick) override {
    return loop_.Timers().Start(interval_ms, std::move(tick));
  }
  void StopTimer(int id) override { loop_.Timers().Stop(id); }
  void Quit() noexcept override { loop_.Quit(); }
  bool ReportError(const std::string& message) override;

 protected:
  PosixLoop loop_;
};
