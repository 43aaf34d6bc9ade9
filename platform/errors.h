// Errors raised by the platform layer. The message is the text the user sees.
#pragma once

#include <new>
#include <stdexcept>
#include <string>

class PlatformError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A stored format (PNG, ICO, component stream, image-list block) is malformed.
class FormatError : public PlatformError {
 public:
  using PlatformError::PlatformError;
};

// An operation was asked for something that does not exist ("Invalid ImageList Index").
class InvalidOperation : public PlatformError {
 public:
  using PlatformError::PlatformError;
};

// The window system refused a resource ("No timers available").
class OutOfResources : public PlatformError {
 public:
  using PlatformError::PlatformError;
};

// The texts of errors every window system raises alike.
inline constexpr const char* kNoTimersAvailable = "No timers available";

// The text the user is shown for an error: the message, or what ran out where the library's
// own text would only name the exception's type.
inline std::string ErrorText(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return "out of memory";
  return e.what();
}
