// The loop of the Linux backends: one poll on the window system's connection and the timers,
// ticks handed to the layer's delivery point, until Quit.
#pragma once

#include <poll.h>

#include <optional>
#include <vector>

#include "platform/backend.h"
#include "platform/posix/tick_timers.h"

class PosixLoop {
 public:
  // What a window system's connection adds to the loop.
  class Connection {
   public:
    // Handles whatever is there without waiting (events queued or readable, pending paints)
    // and flushes. Returns the poll events to wait for on Fd(); the connection is then ready
    // to wait and AfterWait follows. Nothing: go round again at once.
    virtual std::optional<short> BeforeWait() = 0;
    virtual int Fd() const = 0;
    // After the wait, with what poll saw on Fd(); 0 when the wait was called off.
    virtual void AfterWait(short revents) = 0;
    // The longest the next wait may last, in milliseconds (-1: no limit), asked after
    // BeforeWait: a connection can look again at something poll cannot wait for.
    virtual int WaitLimit() const { return -1; }

   protected:
    ~Connection() = default;
  };

  // Sets what every Linux backend needs of the process, once.
  PosixLoop();

  TickTimers& Timers() { return timers_; }
  // Runs until Quit; what the connection throws ends it.
  void Run(Connection& connection, Delivery& delivery);
  void Quit() noexcept { quit_ = true; }
  bool Quitting() const { return quit_; }

 private:
  void DeliverTicks(Delivery& delivery);

  TickTimers timers_;
  std::vector<pollfd> fds_;
  bool quit_ = false;
};
