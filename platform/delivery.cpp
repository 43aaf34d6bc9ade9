/*
 * Runs a handler so that no exception leaves it: an error is reported, and a report that fails
 * ends the message loop and keeps its exception for TakeFailure.
 */
#include "platform/delivery.h"

#include <string>

#include "platform/errors.h"

void EventDelivery::Run(void (*call)(void*), void* handler) noexcept {
  try {
    try {
      call(handler);
    } catch (const std::exception& e) {
      Report(ErrorText(e));
    } catch (...) {
      Report("Unknown error");
    }
  } catch (...) {  // the text could not be made
    // Only the first failure is kept; a later one just asks to quit again.
    if (!failure_) failure_ = std::current_exception();
    window_system_.Quit();
  }
}

void EventDelivery::Report(const std::string& text) noexcept {
  try {
    if (!window_system_.ReportError(text)) window_system_.Quit();
  } catch (...) {
    if (!failure_) failure_ = std::current_exception();
    window_system_.Quit();
  }
}

std::exception_ptr EventDelivery::TakeFailure() noexcept {
  std::exception_ptr failure = std::move(failure_);
  failure_ = nullptr;
  return failure;
}
