// Linux: a native Wayland client where a compositor can be reached, an X11 one otherwise.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/errors.h"
#include "platform/system.h"
#include "platform/wayland/wayland_backend.h"
#include "platform/x11/x11_backend.h"

namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

std::unique_ptr<Backend> CreateBackend() {
  if (std::unique_ptr<Backend> wayland = ConnectWayland()) return wayland;
  // Neither is there: say what was looked for, in one line.
  if (Variable("DISPLAY").empty()) {
    if (!Variable("WAYLAND_SOCKET").empty())
      throw PlatformError(
          "cannot use the Wayland connection in WAYLAND_SOCKET, and DISPLAY is "
          "not set");
    const std::string compositor = Variable("WAYLAND_DISPLAY");
    if (!compositor.empty()) {
      // A socket's name is looked up in the runtime directory: say so where that is missing.
      const std::string runtime_dir = Variable("XDG_RUNTIME_DIR");
      const char* why = "";
      if (compositor.front() != '/' && runtime_dir.empty())
        why = " (XDG_RUNTIME_DIR, the directory of its socket, is not set)";
      else if (compositor.front() != '/' && runtime_dir.front() != '/')
        why = " (XDG_RUNTIME_DIR, the directory of its socket, is not an absolute path)";
      throw PlatformError("cannot reach the Wayland compositor " + Quoted(compositor) + why +
                          ", and DISPLAY is not set");
    }
  }
  return CreateX11Backend();
}

void ReportFatalError(const std::string& message) {
  std::fprintf(stderr, "zegar: %s\n", message.c_str());
}
