#include "platform/posix/event_loop.h"

#include <malloc.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/errors.h"
#include "platform/posix/posix_backend.h"

namespace {

void SetUpProcess() {
  // A write to a server that has gone must fail as an error we report, not kill us silently.
  std::signal(SIGPIPE, SIG_IGN);
  // Start-up uses large scratch buffers once (decoded icon, converted pictures). A fixed
  // threshold keeps glibc from raising it after the first such free, so they go back to the
  // system instead of staying resident for the life of the clock.
  mallopt(M_MMAP_THRESHOLD, 64 * 1024);
}

}  // namespace

PosixLoop::PosixLoop() {
  static const bool set_up = (SetUpProcess(), true);
  (void)set_up;
}

void PosixLoop::DeliverTicks(Delivery& delivery) {
  timers_.Deliver([this] { return quit_; },
                  [&](const std::function<void()>& tick) { delivery.Deliver(tick); });
}

// A steady clock wakes once a period: the loop sleeps until the connection or a timer has
// something.
void PosixLoop::Run(Connection& connection, Delivery& delivery) {
  quit_ = false;
  DeliverTicks(delivery);  // left over when the last Run quit
  while (!quit_) {
    const std::optional<short> events = connection.BeforeWait();
    if (!events) continue;
    if (quit_) {
      connection.AfterWait(0);
      break;
    }
    fds_.assign(1, {connection.Fd(), *events, 0});
    timers_.AppendPollFds(fds_);
    if (poll(fds_.data(), fds_.size(), connection.WaitLimit()) < 0) {
      const int error = errno;
      connection.AfterWait(0);
      if (error == EINTR) continue;
      throw PlatformError(std::string("waiting for events failed: ") + std::strerror(error));
    }
    connection.AfterWait(fds_[0].revents);
    timers_.ReadReady(fds_, 1);
    DeliverTicks(delivery);
  }
}

bool PosixBackend::ReportError(const std::string& message) {
  std::fprintf(stderr, "zegar: %s\n", message.c_str());
  return true;
}
