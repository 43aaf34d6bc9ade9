// Errors raised by the platform layer. The message is the text the user sees.
#pragma once

#include <cstddef>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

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

// A value from outside (a variable, a resource, a name), quoted for a message: control and
// non-ASCII bytes escaped, and cut short, so that a long or hostile value can neither flood the
// one line nor write to the terminal.
inline std::string Quoted(std::string_view text) {
  constexpr std::size_t kShown = 64;
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size() && i < kShown; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    }
  }
  if (text.size() > kShown) out += "...";
  return out + "\"";
}
