// Linux: the window system is X11.
#include <cstdio>

#include "platform/system.h"
#include "platform/x11/x11_backend.h"

std::unique_ptr<Backend> CreateBackend() {
  return CreateX11Backend();
}

void ReportFatalError(const std::string& message) {
  std::fprintf(stderr, "zegar: %s\n", message.c_str());
}
