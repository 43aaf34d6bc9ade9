// The application's delivery point: the same error policy for every window system.
#pragma once

#include <exception>

#include "platform/backend.h"

class EventDelivery final : public Delivery {
 public:
  explicit EventDelivery(Backend& window_system) : window_system_(window_system) {}

  // An error that could not even be reported (the report itself failed, as when memory has
  // run out) ends the loop; the application raises it again once the loop has returned, so
  // that it ends the program with one line instead of silently.
  std::exception_ptr TakeFailure() noexcept;

 private:
  void Run(void (*call)(void*), void* handler) noexcept override;
  void Report(const std::string& text) noexcept;

  Backend& window_system_;
  std::exception_ptr failure_;
};
